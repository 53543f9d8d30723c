// Puts the regional settings back after a test that changes them.
#pragma once

#include "platform/sys/regional.h"

namespace carvina {

class RegionalGuard {
 public:
  RegionalGuard() : saved_(FormatSettings()) {}
  ~RegionalGuard() { FormatSettings() = saved_; }
  RegionalGuard(const RegionalGuard&) = delete;
  RegionalGuard& operator=(const RegionalGuard&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace carvina
