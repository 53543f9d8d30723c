// Report rows read from a dataset through its fields, from its first row
// to its last, in the order it holds them.
#pragma once

#include <vector>

#include "platform/report/rows.h"

namespace carvina {

class TDataSet;
class TField;

class TDataSetRows : public TReportRows {
 public:
  explicit TDataSetRows(TDataSet* dataSet) : dataSet_(dataSet) {}
  void First() override;
  bool Eof() const override;
  void Next() override;
  int FieldIndex(const std::string& name) override;  // the dataset's field error when missing
  bool IsNull(int field) const override;
  std::string AsString(int field) const override;
  int64_t AsInteger(int field) const override;
  void ReadText(int field, std::string& out) const override;

 private:
  TDataSet* dataSet_;
  std::vector<TField*> fields_;
};

}  // namespace carvina
