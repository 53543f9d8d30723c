#include "platform/ib/ibdatabase.h"

#include <algorithm>
#include <cstdlib>

#include "platform/sys/convert.h"

namespace carvina {

namespace {

void AppendItem(std::string& buf, char tag, const std::string& value) {
  // Version-1 parameter buffers give each value a one-byte length.
  if (value.size() > 255)
    throw EIBClientError("Connection parameter too long (more than 255 bytes)");
  buf += tag;
  buf += static_cast<char>(value.size());
  buf += value;
}

// One database of a multi-database start; the client's layout.
struct TTransactionBlock {
  isc_db_handle* db_ptr;
  ISC_LONG tpb_len;
  const char* tpb_ptr;
};

// After a commit or rollback: a failure leaves the transaction open, unless
// the attachment itself is gone.
void CheckEnded(TFbStatus& st, isc_tr_handle& handle) {
  if (!st.Failed()) return;
  try {
    CheckStatus(st);
  } catch (const EIBError& e) {
    if (IsConnectionLost(e)) handle = 0;
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- database

TIBDatabase::TIBDatabase(TComponent* owner) : TComponent(owner) {}

TIBDatabase::~TIBDatabase() {
  // Freeing closes quietly: open transactions roll back, no events run.
  if (handle_) {
    for (TIBDatabaseClient* c : std::vector<TIBDatabaseClient*>(clients_)) {
      try {
        c->DatabaseDisconnecting();
      } catch (...) {
        c->DatabaseLost();
      }
    }
    TFbStatus st;
    FbApi().detachDatabase(st.v, &handle_);
    handle_ = 0;
  }
  for (TIBDatabaseClient* c : std::vector<TIBDatabaseClient*>(clients_)) c->DatabaseFreed();
}

void TIBDatabase::SetDatabaseName(std::string name) {
  if (handle_ && name != databaseName_)
    throw EIBClientError("Cannot change the database name while connected");
  databaseName_ = std::move(name);
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction* t) {
  defaultTransaction_ = t;
  if (t && !t->DefaultDatabase()) t->SetDefaultDatabase(this);
}

void TIBDatabase::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    for (TIBDatabaseClient* c : std::vector<TIBDatabaseClient*>(clients_)) c->DatabaseConnected();
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    for (TIBDatabaseClient* c : std::vector<TIBDatabaseClient*>(clients_)) c->DatabaseDisconnecting();
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

std::string TIBDatabase::BuildDPB() const {
  std::string dpb;
  dpb += static_cast<char>(isc_dpb_version1);
  for (const std::string& line : params_.Lines()) {
    size_t eq = line.find('=');
    std::string name = LowerCaseAscii(TrimView(eq == std::string::npos ? line : line.substr(0, eq)));
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (name == "user_name")
      AppendItem(dpb, isc_dpb_user_name, value);
    else if (name == "password")
      AppendItem(dpb, isc_dpb_password, value);
    else if (name == "lc_ctype")
      AppendItem(dpb, isc_dpb_lc_ctype, value);
    else if (name == "sql_role_name")
      AppendItem(dpb, isc_dpb_sql_role_name, value);
    else if (name == "config")  // per-attachment settings, e.g. "Providers=Remote"
      AppendItem(dpb, isc_dpb_config, value);
    else if (name == "connect_timeout") {  // seconds; a number, four bytes little-endian
      const unsigned seconds = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
      std::string n;
      for (int i = 0; i < 4; ++i) n += static_cast<char>((seconds >> (8 * i)) & 0xFF);
      AppendItem(dpb, isc_dpb_connect_timeout, n);
    }
  }
  dpb += static_cast<char>(isc_dpb_sql_dialect);
  dpb += static_cast<char>(1);
  dpb += static_cast<char>(sqlDialect_);
  return dpb;
}

isc_db_handle TIBDatabase::AttachAnother() const {
  if (databaseName_.empty()) throw EIBClientError("Database name is missing");
  const TFbApi& api = FbApi();
  std::string dpb = BuildDPB();
  TFbStatus st;
  isc_db_handle h = 0;
  api.attachDatabase(st.v, static_cast<short>(databaseName_.size()), databaseName_.data(), &h,
                     static_cast<short>(dpb.size()), dpb.data());
  CheckStatus(st);
  return h;
}

void TIBDatabase::DoConnect() {
  if (handle_) return;
  handle_ = AttachAnother();
}

void TIBDatabase::DoDisconnect() {
  if (!handle_) return;
  TFbStatus st;
  FbApi().detachDatabase(st.v, &handle_);
  if (st.Failed()) {
    // A dead attachment is gone either way; anything else keeps it.
    try {
      CheckStatus(st);
    } catch (const EIBError& e) {
      if (!IsConnectionLost(e)) throw;
    }
  }
  handle_ = 0;
}

bool TIBDatabase::GetConnected() const { return handle_ != 0; }

void TIBDatabase::CheckActive() const {
  if (!handle_) throw EIBClientError("Database not connected");
}

void TIBDatabase::ForceClose() {
  for (TIBDatabaseClient* c : std::vector<TIBDatabaseClient*>(clients_)) c->DatabaseLost();
  if (handle_) {
    TFbStatus st;
    FbApi().detachDatabase(st.v, &handle_);
    handle_ = 0;
  }
}

void TIBDatabaseRef::Set(TIBDatabase* db) {
  if (db == db_) return;
  if (db_) db_->RemoveClient(this);
  db_ = db;
  if (db_) db_->AddClient(this);
}

void TIBDatabase::AddClient(TIBDatabaseClient* c) {
  if (std::find(clients_.begin(), clients_.end(), c) == clients_.end()) clients_.push_back(c);
}

void TIBDatabase::RemoveClient(TIBDatabaseClient* c) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
}

// ------------------------------------------------------------- transaction

TIBTransaction::TIBTransaction(TComponent* owner) : TComponent(owner) {}

TIBTransaction::~TIBTransaction() {
  if (handle_) {
    TFbStatus st;
    FbApi().rollbackTransaction(st.v, &handle_);
    handle_ = 0;
  }
  if (database_) {
    database_->RemoveClient(this);
    if (database_->DefaultTransaction() == this) database_->SetDefaultTransaction(nullptr);
  }
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* db) {
  if (db == database_) return;
  if (handle_) throw EIBClientError("Cannot change the database of an active transaction");
  if (database_) database_->RemoveClient(this);
  database_ = db;
  if (database_) {
    database_->AddClient(this);
    if (!database_->DefaultTransaction()) database_->SetDefaultTransaction(this);
  }
}

std::string TIBTransaction::BuildTPB() const {
  std::string tpb;
  for (const std::string& raw : params_.Lines()) {
    std::string p = LowerCaseAscii(TrimView(raw));
    char tag = 0;
    if (p == "read") tag = isc_tpb_read;
    else if (p == "write") tag = isc_tpb_write;
    else if (p == "read_committed") tag = isc_tpb_read_committed;
    else if (p == "rec_version") tag = isc_tpb_rec_version;
    else if (p == "no_rec_version") tag = isc_tpb_no_rec_version;
    else if (p == "concurrency") tag = isc_tpb_concurrency;
    else if (p == "consistency") tag = isc_tpb_consistency;
    else if (p == "wait") tag = isc_tpb_wait;
    else if (p == "nowait") tag = isc_tpb_nowait;
    else if (p.empty()) continue;
    else if (p.rfind("lock_timeout=", 0) == 0) {
      // Seconds a "wait" transaction waits for a lock before it fails.
      long seconds = std::strtol(p.c_str() + 13, nullptr, 10);
      tpb += static_cast<char>(isc_tpb_lock_timeout);
      tpb += static_cast<char>(4);
      for (int i = 0; i < 4; ++i) tpb += static_cast<char>((seconds >> (8 * i)) & 0xFF);
      continue;
    }
    else throw EIBClientError("Unknown transaction parameter: " + Trim(raw));
    tpb += tag;
  }
  if (!tpb.empty()) tpb.insert(tpb.begin(), static_cast<char>(isc_tpb_version3));
  return tpb;
}

void TIBTransaction::StartTransaction() {
  if (handle_) throw EIBClientError("Transaction is already active");
  if (!database_) throw EIBClientError("Transaction has no database");
  if (!database_->HandleIsValid()) throw EIBClientError("Database not connected");
  std::string tpb = BuildTPB();
  TTransactionBlock teb;
  teb.db_ptr = database_->Handle();
  teb.tpb_len = static_cast<ISC_LONG>(tpb.size());
  teb.tpb_ptr = tpb.empty() ? nullptr : tpb.data();
  TFbStatus st;
  isc_tr_handle h = 0;
  FbApi().startMultiple(st.v, &h, 1, &teb);
  CheckStatus(st);
  handle_ = h;
}

bool TIBTransaction::IsSnapshot() const {
  for (const std::string& raw : params_.Lines())
    if (LowerCaseAscii(TrimView(raw)) == "read_committed") return false;
  return true;
}

void TIBTransaction::CheckInTransaction() const {
  if (!handle_) throw EIBClientError("Transaction is not active");
}

void TIBTransaction::Commit() {
  CheckInTransaction();
  TFbStatus st;
  FbApi().commitTransaction(st.v, &handle_);
  CheckEnded(st, handle_);
  handle_ = 0;
}

void TIBTransaction::Rollback() {
  CheckInTransaction();
  TFbStatus st;
  FbApi().rollbackTransaction(st.v, &handle_);
  CheckEnded(st, handle_);
  handle_ = 0;
}

void TIBTransaction::SetActive(bool value) {
  if (value && !handle_)
    StartTransaction();
  else if (!value && handle_)
    Rollback();
}

void TIBTransaction::DatabaseDisconnecting() {
  if (!handle_) return;
  TFbStatus st;
  FbApi().rollbackTransaction(st.v, &handle_);
  // Whatever the server answers, the attachment goes next.
  handle_ = 0;
}

void TIBTransaction::DatabaseLost() { handle_ = 0; }

void TIBTransaction::DatabaseFreed() {
  handle_ = 0;
  database_ = nullptr;
}

}  // namespace carvina
