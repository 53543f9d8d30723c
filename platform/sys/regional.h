// Regional settings: the user's locale on Windows (read once, at first use),
// Brazilian defaults elsewhere. Tests may change them through the reference.
#pragma once

#include <string>

namespace carvina {

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
};

TFormatSettings& FormatSettings();

}  // namespace carvina
