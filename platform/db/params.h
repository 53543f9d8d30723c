// Statement parameters: name, data type, kind and variant value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/fieldtypes.h"

namespace carvina {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam() = default;
  TParam(std::string name, TFieldType dataType, TParamType paramType)
      : name_(std::move(name)), dataType_(dataType), paramType_(paramType) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t) { dataType_ = t; }
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType t) { paramType_ = t; }

  const TVariant& Value() const { return value_; }
  void SetValue(TVariant v) { value_ = std::move(v); }
  bool IsNull() const { return value_.IsNull() || value_.IsUnassigned(); }
  void Clear() { value_ = TVariant::Null(); }

  // The typed setters also set the data type, as the platform does.
  void SetAsString(std::string v) { dataType_ = ftString; value_ = TVariant::FromString(std::move(v)); }
  void SetAsInteger(int32_t v) { dataType_ = ftInteger; value_ = TVariant::FromInteger(v); }
  void SetAsLargeInt(int64_t v) { dataType_ = ftLargeint; value_ = TVariant::FromInt64(v); }
  void SetAsFloat(double v) { dataType_ = ftFloat; value_ = TVariant::FromDouble(v); }
  void SetAsCurrency(double v) { dataType_ = ftCurrency; value_ = TVariant::FromCurrency(v); }
  void SetAsDate(TDateTime v) { dataType_ = ftDate; value_ = TVariant::FromDate(v); }
  void SetAsDateTime(TDateTime v) { dataType_ = ftDateTime; value_ = TVariant::FromDate(v); }
  void SetAsTime(TDateTime v) { dataType_ = ftTime; value_ = TVariant::FromDate(v); }
  void SetAsBoolean(bool v) { dataType_ = ftBoolean; value_ = TVariant::FromBoolean(v); }

  std::string AsString() const { return value_.AsString(); }
  int32_t AsInteger() const { return value_.AsInteger(); }
  double AsFloat() const { return value_.AsDouble(); }

 private:
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  TVariant value_;
};

class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& Items(int index);              // EListError when out of range
  const TParam& Items(int index) const;
  TParam& operator[](int index) { return Items(index); }
  const TParam& operator[](int index) const { return Items(index); }

  TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
  TParam* FindParam(const std::string& name);  // ASCII case ignored
  TParam& ParamByName(const std::string& name);  // EDatabaseError when missing
  void Clear() { items_.clear(); }
  void Assign(const TParams& other) { items_ = other.items_; }

 private:
  std::vector<TParam> items_;
};

}  // namespace carvina
