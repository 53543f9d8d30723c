// Statement parameter lists.
#include "platform/db/params.h"

#include "platform/sys/component.h"
#include "platform/sys/errors.h"

namespace carvina {

TParam& TParams::Items(int index) {
  if (index < 0 || index >= Count())
    throw EListError("Índice de lista fora dos limites (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

const TParam& TParams::Items(int index) const {
  return const_cast<TParams*>(this)->Items(index);
}

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType) {
  items_.emplace_back(name, dataType, paramType);
  return items_.back();
}

TParam* TParams::FindParam(const std::string& name) {
  for (TParam& p : items_)
    if (SameTextAscii(p.Name(), name)) return &p;
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
  TParam* p = FindParam(name);
  if (!p) throw EDatabaseError("Parâmetro '" + name + "' não encontrado");
  return *p;
}

}  // namespace carvina
