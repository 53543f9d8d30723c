#include "tools/webserver/backend_ib.h"

#include "platform/ib/fb_api.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"

namespace carvina {

namespace {

class TIBAttachment : public TAttachment {
 public:
  TIBAttachment(const std::string& database, const std::string& user,
                const std::string& password) {
    db_.SetDatabaseName(database);
    db_.Params().Add("user_name=" + user);
    db_.Params().Add("password=" + password);
    db_.Params().Add("lc_ctype=WIN1252");
    db_.SetLoginPrompt(false);
    tr_.SetDefaultDatabase(&db_);
    db_.SetConnected(true);
    // The password is not kept past the attach.
    db_.Params().Clear();
  }

  ~TIBAttachment() override {
    try {
      if (tr_.InTransaction()) tr_.Rollback();
      db_.SetConnected(false);
    } catch (...) {
      db_.ForceClose();
    }
  }

  TPacketPtr Select(const std::string& sql) override {
    // Reads see what is committed now and hold no snapshot.
    TPacketPtr packet;
    Run({"read", "read_committed", "rec_version", "nowait"}, sql,
        [&](TIBSQL& q) { packet = q.FetchAll(); });
    return packet;
  }

  void Execute(const std::string& sql) override {
    Run({"write", "read_committed", "rec_version", "wait"}, sql, [](TIBSQL& q) { q.Execute(); });
  }

 private:
  void Start(std::initializer_list<const char*> tpb) {
    tr_.Params().Clear();
    for (const char* option : tpb) tr_.Params().Add(option);
    tr_.StartTransaction();
  }

  // One statement in a transaction of its own, committed when body is done.
  template <class F>
  void Run(std::initializer_list<const char*> tpb, const std::string& sql, F&& body) {
    Start(tpb);
    try {
      TIBSQL q(db_, tr_);
      q.Prepare(sql);
      RefuseOpenParams(q);
      body(q);
      q.Free();
      tr_.Commit();
    } catch (const EIBError& e) {
      Abandon(e);
      throw;
    } catch (...) {
      RollbackQuietly();
      throw;
    }
  }

  // A reference the module could not replace reaches the server as a
  // parameter marker; there is no value to give it.
  static void RefuseOpenParams(TIBSQL& q) {
    if (q.InputCount() > 0)
      throw EIBClientError("The statement holds " + std::to_string(q.InputCount()) +
                           " parameter(s) without a value");
  }

  void RollbackQuietly() noexcept {
    try {
      if (tr_.InTransaction()) tr_.Rollback();
    } catch (...) {
      db_.ForceClose();
    }
  }

  void Abandon(const EIBError& e) noexcept {
    if (carvina::IsConnectionLost(e)) db_.ForceClose();
    else RollbackQuietly();
  }

  TIBDatabase db_;
  TIBTransaction tr_;
};

}  // namespace

std::unique_ptr<TAttachment> TIBAttachmentFactory::Attach(const std::string& database,
                                                         const std::string& user,
                                                         const std::string& password) {
  return std::make_unique<TIBAttachment>(database, user, password);
}

bool TIBAttachmentFactory::IsConnectionLost(const std::exception& e) const {
  const auto* ib = dynamic_cast<const EIBError*>(&e);
  return ib && carvina::IsConnectionLost(*ib);
}

}  // namespace carvina
