// How the regional settings are filled: from the user's locale on Windows,
// with the Brazilian defaults elsewhere. The pattern translation is portable
// so it can be checked anywhere.
#pragma once

#include <string>

#include "platform/sys/regional.h"

namespace carvina {

// The settings the process starts with (read once, at first use).
TFormatSettings LoadUserFormatSettings();

// Windows locale patterns ("dd/MM/yyyy", "HH:mm:ss", "h:mm:ss tt") in the
// platform's letters ("dd/mm/yyyy", "hh:nn:ss", "h:nn:ss ampm"). The given
// separator becomes "/" (date) or ":" (time) so the regional separator
// applies; other text is kept as literal text.
std::string TranslateWindowsDateFormat(const std::string& pattern, char dateSeparator);
std::string TranslateWindowsTimeFormat(const std::string& pattern, char timeSeparator);

}  // namespace carvina
