// The one query component of the window: an in-memory dataset holding a
// statement with named parameters that runs it in whichever mode its
// database is in: through the platform's database components (direct) or
// through the web server (multi-tier). A SELECT ends with the query open on
// a copy of the rows either way.
#pragma once

#include <memory>
#include <string>

#include "data/XIRAppDataSet.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/strings.h"

namespace carvina {

class TVornIBQuery : public TXIRAppDataSet {
 public:
  explicit TVornIBQuery(TComponent* owner = nullptr);
  ~TVornIBQuery() override;

  // The statement, one line per item. Any change rebuilds Params from the
  // text: values, types and kinds set before are lost.
  TStringList& SQL() { return *sql_; }
  const TStringList& SQL() const { return *sql_; }
  // Assigns only when the statement text differs, so the parameters (and
  // their values) survive assigning the same lines.
  void SetSQL(const TStringList& lines);

  TIBDatabase* Database() const { return database_; }
  void SetDatabase(TIBDatabase* db);
  TIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TIBTransaction* tr) { transaction_ = tr; }

  // Runs the statement as a SELECT and opens the query on its rows. Hides
  // the dataset's Open: reopening on the rows held is TDataSet::Open.
  void Open();
  // Runs a statement that returns no rows. Direct mode leaves the commit
  // to the caller; multi-tier mode leaves the query closed.
  void ExecSQL();
  // Sends the statement through the web server with the database's
  // settings.
  void RunRemote();

  // Whether the statement goes to the web server now: no database, or a
  // TVornIBDatabase in multi-tier mode.
  bool IsMultiTier() const;

  // The parameter references of a statement text, in order: quoted text
  // (' " `) and "::" hold none; a name runs up to a blank, comma,
  // semicolon, ")", CR, LF or the end.
  static std::vector<std::string> ParseParamNames(const std::string& text);

 private:
  void SQLChanged();
  void CopyParamsTo(TParams& target) const;
  void OpenDirect();  // steps of Open against the attachment

  std::unique_ptr<TStringList> sql_;
  TIBDatabaseRef database_;
  TIBTransaction* transaction_ = nullptr;
  TIBClientDataSet* clientDataSet_;  // owned through the component tree
  TIBQuery* query_;                  // owned through the component tree
};

}  // namespace carvina
