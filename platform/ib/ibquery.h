// The statement components: TIBQuery runs statements that return no rows,
// TIBClientDataSet runs a SELECT and holds every row it returned as an
// in-memory dataset. Neither keeps a statement or a cursor open between
// calls. Named parameters (:NAME) are bound as ibsql.h describes.
#pragma once

#include <string>

#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/ib/ibdatabase.h"
#include "platform/sys/strings.h"

namespace carvina {

class TIBQuery : public TComponent {
 public:
  explicit TIBQuery(TComponent* owner = nullptr);

  TIBDatabase* Database() const { return database_; }
  void SetDatabase(TIBDatabase* db) { database_.Set(db); }
  // Null: the database's DefaultTransaction.
  TIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TIBTransaction* tr) { transaction_ = tr; }

  // The statement; its text is the lines, each followed by CR LF.
  TStringList& SQL() { return sql_; }
  TParams& Params() { return params_; }

  // Connects the database when it is not connected and starts a
  // transaction when none is open; never commits.
  void ExecSQL();
  // Nothing stays open after ExecSQL; kept for the callers' sequence.
  void Close() {}
  // Rows changed by the last ExecSQL.
  int RowsAffected() const { return rowsAffected_; }

 private:
  TIBDatabaseRef database_;
  TIBTransaction* transaction_ = nullptr;
  TStringList sql_;
  TParams params_;
  int rowsAffected_ = -1;
};

class TIBClientDataSet : public TClientDataSet {
 public:
  explicit TIBClientDataSet(TComponent* owner = nullptr);

  TIBDatabase* DBConnection() const { return database_; }
  void SetDBConnection(TIBDatabase* db) { database_.Set(db); }
  // Null: the database's DefaultTransaction.
  TIBTransaction* DBTransaction() const { return transaction_; }
  void SetDBTransaction(TIBTransaction* tr) { transaction_ = tr; }
  const std::string& CommandText() const { return commandText_; }
  void SetCommandText(std::string sql) { commandText_ = std::move(sql); }

  // Connects the database when needed, starts a transaction on
  // DBTransaction when none is open, runs CommandText with Params and
  // reads every row; the dataset is then open on them. Data() is that
  // packet, shared. Already open: nothing happens.
  void Open();

 protected:
  TPacketPtr ProvidePacket() override;

 private:
  TPacketPtr Fetch();
  TIBDatabaseRef database_;
  TIBTransaction* transaction_ = nullptr;
  std::string commandText_;
};

}  // namespace carvina
