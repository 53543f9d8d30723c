#include "platform/report/rows.h"

#include <cstdlib>

#include "platform/report/prepared.h"
#include "platform/sys/component.h"

namespace carvina {

int TTableRows::FieldIndex(const std::string& name) {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (SameTextAscii(fields_[i], name)) return static_cast<int>(i);
  throw EReportError("Campo '" + name + "' não encontrado");
}

bool TTableRows::IsNull(int field) const {
  return Eof() || static_cast<size_t>(field) >= rows_[pos_].size();
}

std::string TTableRows::AsString(int field) const {
  return IsNull(field) ? std::string() : rows_[pos_][field];
}

void TTableRows::ReadText(int field, std::string& out) const {
  if (IsNull(field)) out.clear();
  else out.assign(rows_[pos_][field]);
}

int64_t TTableRows::AsInteger(int field) const {
  return IsNull(field) ? 0 : std::strtoll(rows_[pos_][field].c_str(), nullptr, 10);
}

}  // namespace carvina
