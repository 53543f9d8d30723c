// Field-type names and the variant's conversions.
#include "platform/db/fieldtypes.h"

#include <cmath>
#include <limits>

#include "platform/db/db_text.h"
#include "platform/sys/convert.h"
#include "platform/sys/errors.h"

namespace carvina {

const char* FieldTypeName(TFieldType t) {
  static const char* const names[] = {
      "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
      "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
      "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
      "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
      "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
      "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd"};
  size_t i = static_cast<size_t>(t);
  return i < sizeof names / sizeof names[0] ? names[i] : "ftUnknown";
}

namespace {

const char* KindName(TVariant::Kind k) {
  switch (k) {
    case TVariant::vkUnassigned: return "Empty";
    case TVariant::vkNull: return "Null";
    case TVariant::vkInteger: return "Integer";
    case TVariant::vkInt64: return "Int64";
    case TVariant::vkDouble: return "Double";
    case TVariant::vkCurrency: return "Currency";
    case TVariant::vkString: return "String";
    case TVariant::vkDate: return "Date";
    case TVariant::vkBoolean: return "Boolean";
  }
  return "Unknown";
}

[[noreturn]] void CannotConvert(TVariant::Kind from, TVariant::Kind to) {
  throw EVariantError(std::string("Não foi possível converter variante do tipo (") +
                      KindName(from) + ") para o tipo (" + KindName(to) + ")");
}

}  // namespace

TVariant TVariant::Null() {
  TVariant v;
  v.kind_ = vkNull;
  return v;
}

TVariant TVariant::FromInteger(int32_t x) {
  TVariant v;
  v.kind_ = vkInteger;
  v.v_ = static_cast<int64_t>(x);
  return v;
}

TVariant TVariant::FromInt64(int64_t x) {
  TVariant v;
  v.kind_ = vkInt64;
  v.v_ = x;
  return v;
}

TVariant TVariant::FromDouble(double x) {
  TVariant v;
  v.kind_ = vkDouble;
  v.v_ = x;
  return v;
}

TVariant TVariant::FromCurrency(double x) {
  TVariant v;
  v.kind_ = vkCurrency;
  // A currency is a 64-bit count of ten-thousandths; outside that (and for
  // NaN) the conversion would be undefined.
  const double scaled = std::nearbyint(x * 10000.0);
  if (!(scaled >= -9223372036854775807.0 && scaled < 9223372036854775807.0))
    throw EVariantError("Estouro de operação com variante");
  v.v_ = dbtext::RoundToInt64(scaled);
  return v;
}

TVariant TVariant::FromString(std::string x) {
  TVariant v;
  v.kind_ = vkString;
  v.v_ = std::move(x);
  return v;
}

TVariant TVariant::FromDate(TDateTime x) {
  TVariant v;
  v.kind_ = vkDate;
  v.v_ = x;
  return v;
}

TVariant TVariant::FromBoolean(bool x) {
  TVariant v;
  v.kind_ = vkBoolean;
  v.v_ = x;
  return v;
}

std::string TVariant::AsString() const {
  switch (kind_) {
    case vkUnassigned: return std::string();
    case vkNull: CannotConvert(kind_, vkString);
    case vkInteger:
    case vkInt64: return std::to_string(std::get<int64_t>(v_));
    case vkDouble: return dbtext::FloatToStr(std::get<double>(v_));
    case vkCurrency: return dbtext::CurrToStr(std::get<int64_t>(v_));
    case vkString: return std::get<std::string>(v_);
    case vkDate: return DateTimeToStr(std::get<double>(v_));
    case vkBoolean: return std::get<bool>(v_) ? "True" : "False";
  }
  return std::string();
}

double TVariant::AsDouble() const {
  switch (kind_) {
    case vkUnassigned: return 0;
    case vkNull: CannotConvert(kind_, vkDouble);
    case vkInteger:
    case vkInt64: return static_cast<double>(std::get<int64_t>(v_));
    case vkCurrency: return static_cast<double>(std::get<int64_t>(v_)) / 10000.0;
    case vkDouble:
    case vkDate: return std::get<double>(v_);
    case vkBoolean: return std::get<bool>(v_) ? -1 : 0;
    case vkString: {
      double d;
      if (!dbtext::TryStrToFloat(std::get<std::string>(v_), d)) CannotConvert(kind_, vkDouble);
      return d;
    }
  }
  return 0;
}

int64_t TVariant::AsInt64() const {
  switch (kind_) {
    case vkUnassigned: return 0;
    case vkNull: CannotConvert(kind_, vkInt64);
    case vkInteger:
    case vkInt64: return std::get<int64_t>(v_);
    case vkBoolean: return std::get<bool>(v_) ? -1 : 0;
    case vkString: {
      int64_t i;
      if (dbtext::TryStrToInt64(std::get<std::string>(v_), i)) return i;
      double d;
      if (!dbtext::TryStrToFloat(std::get<std::string>(v_), d)) CannotConvert(kind_, vkInt64);
      return dbtext::RoundToInt64(d);
    }
    default: {
      double d = AsDouble();
      if (!(std::fabs(d) < 9.2e18)) CannotConvert(kind_, vkInt64);
      return dbtext::RoundToInt64(d);
    }
  }
}

int32_t TVariant::AsInteger() const {
  if (kind_ == vkNull) CannotConvert(kind_, vkInteger);
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    CannotConvert(kind_, vkInteger);
  return static_cast<int32_t>(v);
}

TDateTime TVariant::AsDateTime() const {
  switch (kind_) {
    case vkUnassigned: return 0;
    case vkNull: CannotConvert(kind_, vkDate);
    case vkString: {
      TDateTime d;
      if (!dbtext::TryStrToDateTime(std::get<std::string>(v_), d)) CannotConvert(kind_, vkDate);
      return d;
    }
    default: return AsDouble();
  }
}

bool TVariant::AsBoolean() const {
  switch (kind_) {
    case vkUnassigned: return false;
    case vkNull: CannotConvert(kind_, vkBoolean);
    case vkBoolean: return std::get<bool>(v_);
    case vkString: {
      const std::string& s = std::get<std::string>(v_);
      if (SameTextAscii(s, "True")) return true;
      if (SameTextAscii(s, "False")) return false;
      double d;
      if (!dbtext::TryStrToFloat(s, d)) CannotConvert(kind_, vkBoolean);
      return d != 0;
    }
    default: return AsDouble() != 0;
  }
}

bool TVariant::operator==(const TVariant& o) const {
  if (kind_ == o.kind_) return v_ == o.v_;
  if (kind_ == vkNull || o.kind_ == vkNull || kind_ == vkUnassigned || o.kind_ == vkUnassigned)
    return false;
  if (kind_ == vkString || o.kind_ == vkString) {
    try {
      return AsString() == o.AsString();
    } catch (const Exception&) {
      return false;
    }
  }
  return AsDouble() == o.AsDouble();
}

}  // namespace carvina
