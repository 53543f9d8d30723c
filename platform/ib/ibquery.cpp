#include "platform/ib/ibquery.h"

#include "platform/ib/ibsql.h"

namespace carvina {

namespace {

// Connects and starts as the statement components do before they run.
TIBTransaction& Prepared(TIBDatabase* db, TIBTransaction* tr) {
  if (!db) throw EIBClientError("Database not assigned");
  if (!db->Connected()) db->SetConnected(true);
  if (!tr) tr = db->DefaultTransaction();
  if (!tr) throw EIBClientError("Transaction not assigned");
  if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(db);
  if (!tr->InTransaction()) tr->StartTransaction();
  return *tr;
}

}  // namespace

// ------------------------------------------------------------------ query

TIBQuery::TIBQuery(TComponent* owner) : TComponent(owner) {}

void TIBQuery::ExecSQL() {
  TIBTransaction& tr = Prepared(database_, transaction_);
  TIBSQL stmt(*database_, tr);
  stmt.Prepare(sql_.Text());
  stmt.Bind(params_);
  stmt.Execute();
  rowsAffected_ = stmt.RowsAffected();
}

// ------------------------------------------------------------ dataset

TIBClientDataSet::TIBClientDataSet(TComponent* owner) : TClientDataSet(owner) {}

TPacketPtr TIBClientDataSet::Fetch() {
  TIBTransaction& tr = Prepared(database_, transaction_);
  TIBSQL stmt(*database_, tr);
  stmt.SetBlobReadAttachments(database_->BlobReadAttachments());
  stmt.Prepare(commandText_);
  stmt.Bind(Params());
  return stmt.FetchAll();
}

void TIBClientDataSet::Open() {
  if (Active()) return;
  SetData(Fetch());
}

TPacketPtr TIBClientDataSet::ProvidePacket() { return Fetch(); }

}  // namespace carvina
