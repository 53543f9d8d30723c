// An in-memory stand-in for the database side of the web server, for the
// tests of the pool and of the request handling.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/db/packet.h"
#include "tools/webserver/pool.h"

namespace carvina::webtest {

// The error the fake raises for a dead attachment.
CARVINA_ERROR_CLASS(EFakeLost, ECarvina)

struct TFakeState {
  std::atomic<int> live{0};
  std::atomic<int> peakLive{0};
  std::atomic<int> attaches{0};
  std::atomic<int> executes{0};
  std::string password = "secret";  // the only one accepted
  std::atomic<int> loseNext{0};     // statements that fail as "lost"
  std::mutex mu;
  std::vector<std::string> executed;
};

class TFakeAttachment : public TAttachment {
 public:
  TFakeAttachment(TFakeState& s, std::string db, std::string user, std::string password)
      : s_(s), db_(std::move(db)), user_(std::move(user)), password_(std::move(password)) {
    int now = ++s_.live;
    int peak = s_.peakLive.load();
    while (now > peak && !s_.peakLive.compare_exchange_weak(peak, now)) {
    }
  }
  ~TFakeAttachment() override { --s_.live; }

  // "SELECT n": n rows of (N integer, TXT text, D date) where TXT carries
  // the credentials the attachment was opened with. "SELECT fail": a
  // database error with characters that need escaping.
  TPacketPtr Select(const std::string& sql, const TSelectOptions& how) override {
    MaybeLose();
    if (sql.find("fail") != std::string::npos)
      throw EIBInterBaseError("Dynamic SQL Error <a & b> \"x\"", -104, 335544569);
    int n = std::atoi(sql.c_str() + 7);
    TPacketBuilder b({{"N", ftInteger, 0, false, 0, 0, "T.N"},
                      {"TXT", ftString, 40, false, 0, 0, "T.TXT"},
                      {"D", ftDate, 0, false, 0, 0, "T.D"}});
    for (int i = 0; i < n; ++i) {
      b.BeginRow();
      b.SetInt(0, i);
      b.SetBytes(1, db_ + "|" + user_ + "|" + password_);
      b.SetFloat(2, 45000 + i);
      b.EndRow();
      if (how.BatchRows && b.RowCount() >= how.BatchRows) how.OnRows(b.Finish());
    }
    return b.Finish();
  }
  void Execute(const std::string& sql) override {
    MaybeLose();
    if (sql.find("fail") != std::string::npos)
      throw EIBInterBaseError("violation of PRIMARY or UNIQUE KEY <PK>", -803, 335544665);
    ++s_.executes;
    std::lock_guard lock(s_.mu);
    s_.executed.push_back(sql);
  }

 private:
  void MaybeLose() {
    int n = s_.loseNext.load();
    while (n > 0 && !s_.loseNext.compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0) throw EFakeLost("connection lost to database");
  }
  TFakeState& s_;
  std::string db_, user_, password_;
};

class TFakeFactory : public TAttachmentFactory {
 public:
  TFakeState state;
  std::unique_ptr<TAttachment> Attach(const std::string& db, const std::string& user,
                                      const std::string& password) override {
    if (password != state.password)
      throw EIBInterBaseError(
          "Your user name and password are not defined. Ask your database administrator to "
          "set up a Firebird login.",
          -902, 335544472);
    ++state.attaches;
    return std::make_unique<TFakeAttachment>(state, db, user, password);
  }
  bool IsConnectionLost(const std::exception& e) const override {
    return dynamic_cast<const EFakeLost*>(&e) != nullptr;
  }
};

}  // namespace carvina::webtest
