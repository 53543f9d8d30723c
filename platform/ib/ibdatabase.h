// The database and transaction components over the Firebird client.
//
// TIBDatabase holds one attachment. Its Connected writer runs the events
// and the three virtual operations DoConnect, DoDisconnect and
// GetConnected, which a subclass may replace to connect elsewhere.
// TIBTransaction holds one transaction on its DefaultDatabase; its
// operations are deliberately not virtual (a subclass hides them).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ib/fb_api.h"
#include "platform/sys/component.h"
#include "platform/sys/strings.h"

namespace carvina {

class TIBTransaction;

// Something that lives on a database's attachment (a transaction, a
// query) and must hear when it comes or goes.
class TIBDatabaseClient {
 public:
  virtual ~TIBDatabaseClient() = default;
  virtual void DatabaseConnected() {}
  // Before the attachment is closed: roll back, drop statements.
  virtual void DatabaseDisconnecting() {}
  // The attachment is dead: forget handles without calling the server.
  virtual void DatabaseLost() {}
  // The database component is being freed.
  virtual void DatabaseFreed() = 0;
};

class TIBDatabase;

// A component's reference to a database that it does not own: cleared
// when the database is freed first, and given up when the reference goes.
// Reads as the pointer it holds.
class TIBDatabaseRef : private TIBDatabaseClient {
 public:
  TIBDatabaseRef() = default;
  ~TIBDatabaseRef() override { Set(nullptr); }
  TIBDatabaseRef(const TIBDatabaseRef&) = delete;
  TIBDatabaseRef& operator=(const TIBDatabaseRef&) = delete;

  void Set(TIBDatabase* db);
  TIBDatabase* Get() const { return db_; }
  operator TIBDatabase*() const { return db_; }
  TIBDatabase* operator->() const { return db_; }

 private:
  void DatabaseFreed() override { db_ = nullptr; }
  TIBDatabase* db_ = nullptr;
};

class TIBDatabase : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TIBDatabase&)>;

  explicit TIBDatabase(TComponent* owner = nullptr);
  ~TIBDatabase() override;

  // "host/port:path" or an alias; handed to the client as it stands.
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string name);
  // name=value lines: user_name, password, lc_ctype, sql_role_name. Other
  // names are ignored. Values go to the server byte for byte.
  TStringList& Params() { return params_; }
  const TStringList& Params() const { return params_; }

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  TIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
  void SetDefaultTransaction(TIBTransaction* t);

  // Kept for the stored forms; no login dialog is ever shown.
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool v) { loginPrompt_ = v; }
  int SQLDialect() const { return sqlDialect_; }
  void SetSQLDialect(int v) { sqlDialect_ = v; }
  // Stored only: the attachment is never closed for idleness.
  int IdleTimer() const { return idleTimer_; }
  void SetIdleTimer(int v) { idleTimer_ = v; }
  // Stored only: no SQL monitor here.
  int TraceFlags() const { return traceFlags_; }
  void SetTraceFlags(int v) { traceFlags_ = v; }
  // Further attachments, each with a thread, that a dataset's fetch on this
  // database may open to read blob contents beside it (blob_readers.h);
  // 0, the default, opens none: one attachment, no thread.
  int BlobReadAttachments() const { return blobReadAttachments_; }
  void SetBlobReadAttachments(int n) { blobReadAttachments_ = n; }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  // The attachment for the transaction and statement classes; 0 when not
  // connected.
  isc_db_handle* Handle() { return &handle_; }
  bool HandleIsValid() const { return handle_ != 0; }
  // Raises EIBClientError when there is no attachment.
  void CheckActive() const;
  // A further attachment to the same database with the same parameters,
  // for helpers that work beside this one (the parallel blob reads of a
  // fetch); the caller detaches it. Raises the server's error.
  isc_db_handle AttachAnother() const;

  // Drops an attachment found dead (see IsConnectionLost): transactions
  // and statements forget their handles, the detach is tried without
  // regard to its outcome, and no event runs. Connected then reads false
  // and setting it to true connects afresh.
  void ForceClose();

  // Registration of the objects living on the attachment.
  void AddClient(TIBDatabaseClient* c);
  void RemoveClient(TIBDatabaseClient* c);

 protected:
  // The attach and the detach; the events run around them in SetConnected.
  virtual void DoConnect();
  virtual void DoDisconnect();
  // Whether an attachment is held.
  virtual bool GetConnected() const;

  // The database parameter buffer built from Params and SQLDialect.
  std::string BuildDPB() const;

 private:
  std::string databaseName_;
  TStringList params_;
  TIBTransaction* defaultTransaction_ = nullptr;
  bool loginPrompt_ = false;
  int sqlDialect_ = 3;
  int idleTimer_ = 0;
  int traceFlags_ = 0;
  int blobReadAttachments_ = 0;
  isc_db_handle handle_ = 0;
  std::vector<TIBDatabaseClient*> clients_;
};

class TIBTransaction : public TComponent, private TIBDatabaseClient {
 public:
  explicit TIBTransaction(TComponent* owner = nullptr);
  ~TIBTransaction() override;

  TIBDatabase* DefaultDatabase() const { return database_; }
  void SetDefaultDatabase(TIBDatabase* db);
  // TPB options, one per line: read, write, read_committed, rec_version,
  // no_rec_version, concurrency, consistency, wait, nowait. Empty: the
  // server's default (concurrency, wait, write).
  TStringList& Params() { return params_; }

  // Raises EIBClientError when a transaction is open already, or when the
  // database is missing or not connected.
  void StartTransaction();
  // Raise EIBClientError when no transaction is open.
  void Commit();
  void Rollback();
  bool InTransaction() const { return handle_ != 0; }
  bool Active() const { return InTransaction(); }
  // true starts a transaction when none is open; false rolls back one that
  // is open.
  void SetActive(bool value);

  isc_tr_handle* Handle() { return &handle_; }
  // Whether the transaction's parameters make it a snapshot (concurrency or
  // consistency, the server's default): while it is active, the record
  // versions it sees, and so their blobs, are kept.
  bool IsSnapshot() const;
  // Raises EIBClientError when no transaction is open.
  void CheckInTransaction() const;

 private:
  void DatabaseDisconnecting() override;
  void DatabaseLost() override;
  void DatabaseFreed() override;
  std::string BuildTPB() const;

  TIBDatabase* database_ = nullptr;
  TStringList params_;
  isc_tr_handle handle_ = 0;
};

}  // namespace carvina
