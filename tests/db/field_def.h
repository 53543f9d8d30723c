// A column definition in one call, for the tests and benchmarks that build
// packets by hand.
#pragma once

#include "platform/db/packet.h"

namespace carvina::dbtest {

inline TFieldDef Def(const char* name, TFieldType type, int size = 0) {
  TFieldDef d;
  d.Name = name;
  d.DataType = type;
  d.Size = size;
  return d;
}

}  // namespace carvina::dbtest
