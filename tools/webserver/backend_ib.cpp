#include "tools/webserver/backend_ib.h"

#include <atomic>
#include <mutex>

#include "platform/ib/blob_readers.h"
#include "platform/ib/fb_api.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/sys/convert.h"

namespace carvina {

namespace {

// What a reply holds of a SELECT's rows: the bytes counted as the values
// and blobs are read, so that a byte limit bounds the memory the fetch
// takes (a blob longer than what is left is refused before it is read),
// and the rows handed on in batches as they fill.
class TReplyRows : public TRowSink, private TBlobLengthGate {
 public:
  TReplyRows(const TResultColumns& cols, const TSelectOptions& how, const std::atomic<bool>& cancelled)
      : cols_(cols), how_(how), cancelled_(cancelled), b_(cols.FieldDefs()) {}

  void Row(const char* data, const short* ind, TBlobSource& blobs) override {
    // A cancel reaches the server only while it works for this attachment;
    // between its answers the fetch stops here.
    if (cancelled_.load(std::memory_order_relaxed)) throw EIBClientError("The statement was cancelled");
    if (how_.MaxBytes) Admit(cols_.ValueBytes(data, ind));
    cols_.Decode(b_, data, ind, blobs, how_.MaxBytes ? this : nullptr);
    if (how_.BatchRows && b_.RowCount() >= how_.BatchRows) how_.OnRows(b_.Finish());
  }

  // What the blob readers may hold ahead: the rest of the limit.
  size_t Room() const {
    const size_t counted = counted_.load(std::memory_order_relaxed);
    return counted < how_.MaxBytes ? how_.MaxBytes - counted : 0;
  }

  TPacketPtr Finish() { return b_.Finish(); }

 private:
  bool Admit(size_t bytes) override {
    const size_t counted = counted_.load(std::memory_order_relaxed) + bytes;
    if (counted > how_.MaxBytes) throw EReplyTooLarge(how_.MaxBytes);
    counted_.store(counted, std::memory_order_relaxed);
    return true;
  }

  const TResultColumns& cols_;
  const TSelectOptions& how_;
  const std::atomic<bool>& cancelled_;
  TPacketBuilder b_;
  std::atomic<size_t> counted_{0};  // written by the fetch, read by the readers
};

class TIBAttachment : public TAttachment {
 public:
  TIBAttachment(const std::string& database, const std::string& user,
                const std::string& password, int lockSeconds, int connectSeconds)
      : user_(user), lockTimeout_("lock_timeout=" + std::to_string(lockSeconds)),
        connectTimeout_("connect_timeout=" + std::to_string(connectSeconds)) {
    db_.SetDatabaseName(database);
    SetLogin(password);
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

  TPacketPtr Select(const std::string& sql, const TSelectOptions& how) override {
    // A read-only snapshot: the whole result is one view of the database
    // however long the fetch takes, and the blob readers' attachments can
    // read by id the blobs that view holds (a read-committed transaction
    // keeps no record version alive for them).
    const int readers = how.Password ? how.BlobReaders : 0;
    // The readers attach as this attachment did; the password is in the
    // parameters for this call only.
    struct TForget {
      TIBDatabase& db;
      ~TForget() { db.Params().Clear(); }
    } forget{db_};
    if (readers > 0) SetLogin(*how.Password);
    TPacketPtr packet;
    Run({"read", "concurrency", "nowait"}, sql, [&](TIBSQL& q) {
      TReplyRows rows(q.Columns(), how, cancelled_);
      if (readers > 0 && MayReadBlobsBeside(tr_, q.Columns())) {
        TBlobReadAhead::TRoom room;
        if (how.MaxBytes) room = [&rows] { return rows.Room(); };
        TBlobReadAhead ahead(db_, readers, q.Columns(), rows, std::move(room));
        TCurrent current(*this, &ahead);
        q.Fetch(ahead);
        if (how.BlobsReadBeside) *how.BlobsReadBeside = ahead.ReadBeside();
      } else {
        q.Fetch(rows);
      }
      packet = rows.Finish();
    });
    return packet;
  }

  void Execute(const std::string& sql) override {
    // A row lock is waited for, but not for ever.
    Run({"write", "read_committed", "rec_version", "wait", lockTimeout_}, sql,
        [](TIBSQL& q) { q.Execute(); });
  }

  void Cancel() override {
    cancelled_ = true;
    std::lock_guard<std::mutex> lock(aheadMu_);
    if (ahead_) ahead_->Cancel();
    const TFbApi& api = FbApi();
    if (!api.cancelOperation || !db_.HandleIsValid()) return;
    TFbStatus st;
    api.cancelOperation(st.v, db_.Handle(), fb_cancel_raise);
  }

  void Abort() override {
    const TFbApi& api = FbApi();
    if (!api.cancelOperation || !db_.HandleIsValid()) return;
    TFbStatus st;
    api.cancelOperation(st.v, db_.Handle(), fb_cancel_abort);
  }

 private:
  // The read-ahead of the running fetch, for Cancel from another thread.
  struct TCurrent {
    TIBAttachment& a;
    TCurrent(TIBAttachment& att, TBlobReadAhead* ahead) : a(att) { Set(ahead); }
    ~TCurrent() { Set(nullptr); }
    void Set(TBlobReadAhead* ahead) {
      std::lock_guard<std::mutex> lock(a.aheadMu_);
      a.ahead_ = ahead;
    }
  };

  void SetLogin(const std::string& password) {
    db_.Params().Clear();
    db_.Params().Add("user_name=" + user_);
    db_.Params().Add("password=" + password);
    db_.Params().Add("lc_ctype=WIN1252");
    // Never the embedded engine, which would open a file with no login.
    db_.Params().Add("config=Providers=Remote");
    // A host that takes the connection and never answers holds the worker
    // only this long (the client's own default is three minutes).
    db_.Params().Add(connectTimeout_);
  }

  void Start(std::initializer_list<std::string> tpb) {
    tr_.Params().Clear();
    for (const std::string& option : tpb) tr_.Params().Add(option);
    tr_.StartTransaction();
  }

  // One statement in a transaction of its own, committed when body is done.
  template <class F>
  void Run(std::initializer_list<std::string> tpb, const std::string& sql, F&& body) {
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

  std::string user_;
  std::string lockTimeout_;
  std::string connectTimeout_;
  TIBDatabase db_;
  TIBTransaction tr_;
  std::atomic<bool> cancelled_{false};  // never reused once cancelled
  std::mutex aheadMu_;
  TBlobReadAhead* ahead_ = nullptr;
};

}  // namespace

std::unique_ptr<TAttachment> TIBAttachmentFactory::Attach(const std::string& database,
                                                         const std::string& user,
                                                         const std::string& password) {
  return std::make_unique<TIBAttachment>(database, user, password, lockSeconds_, connectSeconds_);
}

bool IsServerDatabaseName(const std::string& database) {
  const std::string& d = database;
  for (const char* scheme : {"inet://", "inet4://", "inet6://"})
    if (d.rfind(scheme, 0) == 0) return d.size() > std::string(scheme).size();
  size_t hostEnd;
  if (!d.empty() && d[0] == '[') {
    hostEnd = d.find(']');
    if (hostEnd == std::string::npos || hostEnd + 1 >= d.size() || d[hostEnd + 1] != ':') return false;
    ++hostEnd;
  } else {
    hostEnd = d.find(':');
    if (hostEnd == std::string::npos) return false;
  }
  std::string host = d.substr(0, hostEnd);
  if (size_t slash = host.find('/'); slash != std::string::npos && host[0] != '[')
    host = host.substr(0, slash);  // host/port or host/service
  // One letter is a drive ("C:\\..."); a host is a name or an address.
  if (host.size() < 2 || hostEnd + 1 >= d.size()) return false;
  if (host[0] == '[') return true;
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(host[0])) return false;
  for (char c : host)
    if (!alnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool SplitServerDatabaseName(const std::string& database, TServerDatabaseName& parts) {
  if (!IsServerDatabaseName(database)) return false;
  const std::string& d = database;
  parts = TServerDatabaseName{};
  for (const char* scheme : {"inet://", "inet4://", "inet6://"}) {
    const std::string sc = scheme;
    if (d.rfind(sc, 0) != 0) continue;
    parts.Url = true;
    const std::string rest = d.substr(sc.size());
    size_t hostEnd = 0;
    if (!rest.empty() && rest[0] == '[') {
      hostEnd = rest.find(']');
      if (hostEnd == std::string::npos) return false;
      ++hostEnd;
    } else {
      hostEnd = rest.find_first_of(":/");
      if (hostEnd == std::string::npos) hostEnd = rest.size();
    }
    parts.Host = rest.substr(0, hostEnd);
    size_t at = hostEnd;
    if (at < rest.size() && rest[at] == ':') {
      const size_t slash = rest.find('/', at);
      parts.Port = rest.substr(at + 1, (slash == std::string::npos ? rest.size() : slash) - at - 1);
      at = slash == std::string::npos ? rest.size() : slash;
    }
    parts.Path = at < rest.size() ? rest.substr(at + 1) : std::string();
    return !parts.Host.empty();
  }
  size_t hostEnd;
  if (d[0] == '[') {
    hostEnd = d.find(']') + 1;
  } else {
    hostEnd = d.find(':');
  }
  std::string host = d.substr(0, hostEnd);
  if (host[0] == '[') {
    // [v6] or [v6]/port before the colon
    const size_t colon = d.find(':', hostEnd);
    if (colon == std::string::npos) return false;
    if (hostEnd < colon && d[hostEnd] == '/') parts.Port = d.substr(hostEnd + 1, colon - hostEnd - 1);
    hostEnd = colon;
  } else if (size_t slash = host.find('/'); slash != std::string::npos) {
    parts.Port = host.substr(slash + 1);
    host = host.substr(0, slash);
  }
  parts.Host = host;
  parts.Path = d.substr(hostEnd + 1);
  return true;
}

std::string TIBAttachmentFactory::DatabaseHost(const std::string& database) const {
  TServerDatabaseName parts;
  if (!SplitServerDatabaseName(database, parts)) return {};
  std::string host = LowerCaseAscii(parts.Host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

std::string TIBAttachmentFactory::CanonicalName(const std::string& database) const {
  TServerDatabaseName parts;
  if (!SplitServerDatabaseName(database, parts)) return database;
  // Only what is the same database for certain: the host's letter case
  // (names and addresses know none), the loopback's two names, runs of
  // slashes and "/./" in the path, and blanks after it, which the server
  // drops. The path's own letters stay: Firebird's paths are case-
  // sensitive on Linux.
  std::string host = DatabaseHost(database);
  if (host == "localhost") host = "127.0.0.1";
  std::string path = parts.Path;
  while (!path.empty() && path.back() == ' ') path.pop_back();
  std::string clean;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !clean.empty() && clean.back() == '/') continue;
    if (path[i] == '.' && !clean.empty() && clean.back() == '/' && i + 1 < path.size() && path[i + 1] == '/') {
      ++i;  // "/./": the slash after the dot is the one already written
      continue;
    }
    clean += path[i];
  }
  return (parts.Url ? "inet://" : "") + host + "/" + parts.Port + "|" + clean;
}

void TIBAttachmentFactory::CheckDatabaseName(const std::string& database) const {
  if (!IsServerDatabaseName(database))
    throw EIBClientError("This web server opens databases only on a Firebird server (HOST:PATH)");
}

bool TIBAttachmentFactory::IsConnectionLost(const std::exception& e) const {
  const auto* ib = dynamic_cast<const EIBError*>(&e);
  // A host that took the connection and did not answer as a Firebird
  // server within the connect time-out: the client calls it a rejection.
  return ib && (carvina::IsConnectionLost(*ib) || ib->IBErrorCode() == isc_connect_reject);
}

}  // namespace carvina
