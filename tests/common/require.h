// The one way a test says that a real part it needs is not there (the
// Firebird test server, a program of the build, a system tool): on a
// developer's machine the test is skipped with the reason; with CI set it
// fails, because CI installs every part and a skip there would hide a test
// that never ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace carvina::testcommon {

inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  const std::string v = ci;
  return v != "0" && v != "false";
}

}  // namespace carvina::testcommon

// CARVINA_REQUIRE(reason): reason is empty when the part is there, else
// what is missing. Use it in SetUp or at the top of a test body.
#define CARVINA_REQUIRE(reason_expr)                                              \
  do {                                                                            \
    const std::string carvinaMissing_ = (reason_expr);                            \
    if (!carvinaMissing_.empty()) {                                               \
      if (::carvina::testcommon::UnderCI())                                       \
        GTEST_FAIL() << carvinaMissing_ << " (CI is set: a missing part fails)";  \
      else                                                                        \
        GTEST_SKIP() << carvinaMissing_;                                          \
    }                                                                             \
  } while (0)
