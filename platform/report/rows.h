// What the report engine reads its rows from: a forward cursor with fields
// looked up once by name. TDataSet has its binding in dataset_rows.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace carvina {

class TReportRows {
 public:
  virtual ~TReportRows() = default;
  virtual void First() = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  // The index of a field for the calls below; an error when there is none.
  virtual int FieldIndex(const std::string& name) = 0;
  virtual bool IsNull(int field) const = 0;
  // "" for null.
  virtual std::string AsString(int field) const = 0;
  virtual int64_t AsInteger(int field) const = 0;
  // AsString into a buffer the caller keeps from row to row: a long report
  // reads hundreds of thousands of values.
  virtual void ReadText(int field, std::string& out) const { out = AsString(field); }
};

// Rows held in memory as texts, for tools and tests that have no dataset.
// A field that is absent from a row (shorter row) is null.
class TTableRows : public TReportRows {
 public:
  TTableRows(std::vector<std::string> fields, std::vector<std::vector<std::string>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}
  void First() override { pos_ = 0; }
  bool Eof() const override { return pos_ >= rows_.size(); }
  void Next() override { if (pos_ < rows_.size()) ++pos_; }
  int FieldIndex(const std::string& name) override;
  bool IsNull(int field) const override;
  std::string AsString(int field) const override;
  int64_t AsInteger(int field) const override;
  void ReadText(int field, std::string& out) const override;

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<std::string>> rows_;
  size_t pos_ = 0;
};

}  // namespace carvina
