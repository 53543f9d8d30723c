// The pass/fail harness of the Windows check programs (run under Wine by
// the e2e step): one "ok - NAME" or "not ok - NAME: DETAIL" line per check,
// in UTF-8 for the shell script that reads them, then "N passed, M failed".
// Names and details are Windows-1252, like every text of the module.
#pragma once

#include <cstdio>
#include <string>

#include "platform/sys/cp1252.h"

namespace carvina::wincheck {

inline int& Passed() {
  static int n = 0;
  return n;
}
inline int& Failed() {
  static int n = 0;
  return n;
}

inline bool Check(bool ok, const std::string& name, const std::string& detail = "") {
  ok ? ++Passed() : ++Failed();
  std::printf("%s - %s%s%s\n", ok ? "ok" : "not ok", Cp1252ToUtf8(name).c_str(), ok || detail.empty() ? "" : ": ",
              ok ? "" : Cp1252ToUtf8(detail).c_str());
  std::fflush(stdout);
  return ok;
}

// The summary line and the exit status of the program.
inline int Summary() {
  std::printf("%d passed, %d failed\n", Passed(), Failed());
  std::fflush(stdout);
  return Failed() ? 1 : 0;
}

}  // namespace carvina::wincheck
