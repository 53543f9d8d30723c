#include "platform/sys/dynlib.h"

#include <gtest/gtest.h>

namespace carvina {
namespace {

TEST(DynLib, LoadsAnInstalledLibraryAndFindsItsSymbols) {
  auto lib = TDynLib::TryLoad("libz.so.1");
  ASSERT_NE(lib, nullptr);
  using ZlibVersion = const char* (*)();
  auto fn = reinterpret_cast<ZlibVersion>(lib->Symbol("zlibVersion"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn()[0], '1');
  EXPECT_EQ(lib->Symbol("no_such_symbol_here"), nullptr);
}

TEST(DynLib, MissingLibraryIsNullNotAnError) {
  EXPECT_EQ(TDynLib::TryLoad("libcarvina-not-installed.so"), nullptr);
}

}  // namespace
}  // namespace carvina
