#include "platform/report/dataset_rows.h"

#include "platform/db/dataset.h"

namespace carvina {

void TDataSetRows::First() { dataSet_->First(); }
bool TDataSetRows::Eof() const { return dataSet_->Eof(); }
void TDataSetRows::Next() { dataSet_->Next(); }

int TDataSetRows::FieldIndex(const std::string& name) {
  TField* f = &dataSet_->FieldByName(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == f) return static_cast<int>(i);
  fields_.push_back(f);
  return static_cast<int>(fields_.size() - 1);
}

bool TDataSetRows::IsNull(int field) const { return fields_[field]->IsNull(); }
std::string TDataSetRows::AsString(int field) const { return fields_[field]->AsString(); }
int64_t TDataSetRows::AsInteger(int field) const { return fields_[field]->AsLargeInt(); }
void TDataSetRows::ReadText(int field, std::string& out) const { fields_[field]->ReadText(out); }

}  // namespace carvina
