// The field-type enumeration and the variant value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/sys/datetime.h"

namespace carvina {

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
  ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
  ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};

const char* FieldTypeName(TFieldType t);  // "ftString", ...

// A value of the platform's variant type. Unassigned (never set) and Null
// are told apart: an unassigned value converts to an empty text or 0, a
// null one raises EVariantError.
class TVariant {
 public:
  enum Kind { vkUnassigned, vkNull, vkInteger, vkInt64, vkDouble, vkCurrency,
              vkString, vkDate, vkBoolean };

  TVariant() = default;
  static TVariant Null();
  static TVariant FromInteger(int32_t v);
  static TVariant FromInt64(int64_t v);
  static TVariant FromDouble(double v);
  static TVariant FromCurrency(double v);  // held scaled by 10 000, as the platform does
  static TVariant FromString(std::string v);
  static TVariant FromDate(TDateTime v);
  static TVariant FromBoolean(bool v);

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == vkNull; }
  bool IsUnassigned() const { return kind_ == vkUnassigned; }

  // The platform's conversions. Text: whole numbers in decimal with a
  // leading "-"; floats with the regional decimal separator and up to 15
  // significant digits; dates in the regional short date format (and long
  // time when there is a time of day); Booleans "True"/"False".
  std::string AsString() const;
  double AsDouble() const;         // EVariantError for a text that is no number
  int64_t AsInt64() const;         // rounds floats, as the platform does
  int32_t AsInteger() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;

  bool operator==(const TVariant& o) const;

 private:
  Kind kind_ = vkUnassigned;
  std::variant<std::monostate, int64_t, double, std::string, bool> v_;
};

}  // namespace carvina
