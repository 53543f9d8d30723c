#include "data/VornIBQuery.h"

#include <vector>

#include "data/VornIBDatabase.h"

namespace carvina {

TVornIBQuery::TVornIBQuery(TComponent* owner)
    : TXIRAppDataSet(owner),
      sql_(std::make_unique<TStringList>()),
      clientDataSet_(new TIBClientDataSet(this)),
      query_(new TIBQuery(this)) {
  sql_->SetOnChange([this] { SQLChanged(); });
  SetReadOnly(true);
}

TVornIBQuery::~TVornIBQuery() {
  sql_.reset();
  delete clientDataSet_;
  delete query_;
}

void TVornIBQuery::SetDatabase(TIBDatabase* db) { database_.Set(db); }

std::vector<std::string> TVornIBQuery::ParseParamNames(const std::string& text) {
  std::vector<std::string> names;
  char quote = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      ++i;
    } else if (c == ':') {
      if (i + 1 < n && text[i + 1] == ':') {
        i += 2;  // "::" is no reference
        continue;
      }
      size_t end = i + 1;
      while (end < n) {
        const char e = text[end];
        if (e == ' ' || e == ',' || e == ';' || e == ')' || e == '\r' || e == '\n') break;
        ++end;
      }
      names.push_back(text.substr(i + 1, end - i - 1));
      i = end;
    } else {
      ++i;
    }
  }
  return names;
}

void TVornIBQuery::SQLChanged() {
  TParams& params = Params();
  params.Clear();
  for (const std::string& name : ParseParamNames(sql_->Text()))
    params.CreateParam(ftUnknown, name, ptUnknown);
}

void TVornIBQuery::SetSQL(const TStringList& lines) {
  if (lines.Text() == sql_->Text()) return;
  sql_->BeginUpdate();
  sql_->Assign(lines.Lines());
  sql_->EndUpdate();
}

bool TVornIBQuery::IsMultiTier() const {
  if (!database_) return true;
  auto* vorn = dynamic_cast<TVornIBDatabase*>(database_.Get());
  return vorn && vorn->MultiTier();
}

void TVornIBQuery::CopyParamsTo(TParams& target) const {
  target.Clear();
  const TParams& source = Params();
  for (int i = 0; i < source.Count(); ++i) {
    const TParam& p = source[i];
    target.CreateParam(p.DataType(), p.Name(), p.ParamType()).SetValue(p.Value());
  }
}

void TVornIBQuery::RunRemote() {
  if (auto* db = dynamic_cast<TVornIBDatabase*>(database_.Get())) {
    const TVornMultiTierProps& p = db->VornMultiTierProps();
    SetMultiTierProps(p);
    SetDataBaseName(db->DatabaseName());
    SetUser(db->Params().Values("user_name"));
    SetPassword(db->Params().Values("password"));
    SendSQL(sql_->Text(), p.ShowWait);
    return;
  }
  // No settings object to take them from: the query's own settings.
  SendSQL(sql_->Text(), false);
}

void TVornIBQuery::Open() {
  if (!IsMultiTier() && !database_->Connected())
    WithLostAttachmentDropped(database_, [this] { database_->SetConnected(true); });
  // Connecting reads the settings file, which may have switched the
  // database to multi-tier: the test is made after it.
  if (IsMultiTier()) {
    RunRemote();
  } else {
    WithLostAttachmentDropped(database_, [this] { OpenDirect(); });
  }
  TDataSet::Open();
}

void TVornIBQuery::OpenDirect() {
  clientDataSet_->Close();
  clientDataSet_->SetDBConnection(database_);
  clientDataSet_->SetDBTransaction(transaction_);
  clientDataSet_->SetCommandText(sql_->Text());
  CopyParamsTo(clientDataSet_->Params());
  clientDataSet_->Open();
  SetData(clientDataSet_->Data());
  // The platform's own operations, whatever class the transaction is.
  TIBTransaction* tr = clientDataSet_->DBTransaction();
  if (!tr) tr = database_->DefaultTransaction();
  if (tr) {
    tr->Commit();
    tr->SetActive(false);
  }
  clientDataSet_->Close();
}

void TVornIBQuery::ExecSQL() {
  if (IsMultiTier()) {
    RunRemote();
    return;
  }
  WithLostAttachmentDropped(database_, [this] {
    query_->Close();
    query_->SetDatabase(database_);
    query_->SetTransaction(transaction_);
    query_->SQL().Assign(sql_->Lines());
    CopyParamsTo(query_->Params());
    query_->ExecSQL();
  });
}

}  // namespace carvina
