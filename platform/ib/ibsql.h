// One DSQL statement on a database and a transaction: named parameters,
// input conversion, and fetching a whole result into a data packet. Used
// by TIBQuery and TIBClientDataSet; not a component.
//
// Parameters. The text may name parameters as :NAME; outside quoted text
// ('...', "...") and comments each reference becomes a "?" for the server,
// and the references are bound in their order of appearance: entry i of
// the caller's TParams goes to reference i when the list has exactly one
// entry per reference; otherwise each reference takes the entry of its
// name (ASCII case ignored). A plain "?" in the text is bound by position.
//
// Input values go to the server in the type nearest to the value and the
// server converts them to the column's type as it allows:
//   text -> SQL_TEXT (a blob parameter gets a blob with the bytes)
//   whole numbers -> BIGINT; currency -> NUMERIC(18,4); floats -> DOUBLE
//   dates -> DATE for ftDate, TIME for ftTime, TIMESTAMP otherwise
//   Boolean -> BOOLEAN for a BOOLEAN parameter, SMALLINT 1/0 otherwise
//   null or unassigned -> NULL
//
// Result columns map to field types:
//   SMALLINT ftSmallint, INTEGER ftInteger, BIGINT ftLargeint,
//   FLOAT/DOUBLE PRECISION ftFloat, NUMERIC/DECIMAL with decimals ftBCD
//   (the decimal text with a point; Precision from the storage: 4, 9, 18),
//   CHAR ftString with its trailing blanks kept as the server sends them,
//   VARCHAR ftString, both sized in characters of their character set,
//   DATE ftDate, TIME ftTime, TIMESTAMP ftDateTime, BOOLEAN ftBoolean,
//   BLOB SUB_TYPE TEXT ftMemo, other blobs ftBlob (read whole).
// Field names are the column aliases; Origin is "RELATION.COLUMN" when the
// column comes from a table.
#pragma once

#include <string>
#include <vector>

#include "platform/db/packet.h"
#include "platform/db/params.h"
#include "platform/ib/column_decode.h"
#include "platform/ib/fb_handles.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/row_sink.h"

namespace carvina {

// The text with every :NAME reference replaced by "?"; names gets the
// names in order (an empty name for a "?" already in the text).
std::string ConvertNamedParams(const std::string& sql, std::vector<std::string>& names);

class TIBSQL {
 public:
  // Both must be connected / in a transaction when Prepare runs.
  TIBSQL(TIBDatabase& db, TIBTransaction& tr);
  ~TIBSQL();
  TIBSQL(const TIBSQL&) = delete;
  TIBSQL& operator=(const TIBSQL&) = delete;

  void Prepare(const std::string& sql);
  // Whether the statement returns rows (it has result columns).
  bool HasResultSet() const { return out_ && out_->sqld > 0; }
  int InputCount() const { return in_ ? in_->sqld : 0; }
  void Bind(const TParams& params);
  // Runs a statement that returns no rows; a SELECT opens its cursor.
  void Execute();
  // The result's columns, laid out by Prepare.
  const TResultColumns& Columns() const { return cols_; }
  // Runs the prepared SELECT and hands every row to sink; the cursor is
  // closed afterwards, also when the sink raises.
  void Fetch(TRowSink& sink);
  // Runs the prepared SELECT and reads every row into one packet. With
  // further blob-read attachments set, a snapshot transaction's result with
  // many stored blobs has them read over those at once (blob_readers.h);
  // the values are the transaction's own either way.
  TPacketPtr FetchAll();
  // How many further attachments (and threads) FetchAll may use for blob
  // contents; 0, the default, reads every blob in line, in the statement's
  // transaction, and opens nothing.
  void SetBlobReadAttachments(int n) { blobReadAttachments_ = n; }
  // Blobs of the last FetchAll that the further attachments read.
  size_t BlobsReadBeside() const { return blobsReadBeside_; }
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int RowsAffected();
  // Drops the statement handle (also done by the destructor).
  void Free();

 private:
  struct TInput;
  class TInLineBlobs;
  void BindValue(int index, const TParam* p);
  static void BindNull(XSQLVAR& v, TInput& in);
  void BindText(XSQLVAR& v, TInput& in, const TParam& p);
  static void BindScalar(XSQLVAR& v, TInput& in, const TParam& p);

  TIBDatabase& db_;
  TIBTransaction& tr_;
  unsigned short dialect_;
  TFbStatementHandle stmt_;
  TXSQLDAPtr out_;
  TXSQLDAPtr in_;
  std::vector<std::string> names_;
  TResultColumns cols_;
  std::vector<TInput> inputs_;
  int blobReadAttachments_ = 0;
  size_t blobsReadBeside_ = 0;
};

}  // namespace carvina
