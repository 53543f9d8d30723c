#ifdef _WIN32

#include <windows.h>

#include "platform/sys/cp1252.h"
#include "platform/sys/regional_locale.h"

namespace carvina {

namespace {

bool LocaleText(LCTYPE type, std::string& out) {
  wchar_t buf[128];
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
  if (n <= 1) return false;
  out = Utf16ToCp1252(std::wstring(buf, n - 1));
  return true;
}

void LocaleChar(LCTYPE type, char& out) {
  std::string s;
  if (LocaleText(type, s)) out = s[0];
}

}  // namespace

TFormatSettings LoadUserFormatSettings() {
  TFormatSettings fs;
  LocaleChar(LOCALE_SDECIMAL, fs.DecimalSeparator);
  LocaleChar(LOCALE_STHOUSAND, fs.ThousandSeparator);
  LocaleChar(LOCALE_SDATE, fs.DateSeparator);
  LocaleChar(LOCALE_STIME, fs.TimeSeparator);
  std::string s;
  if (LocaleText(LOCALE_SSHORTDATE, s))
    fs.ShortDateFormat = TranslateWindowsDateFormat(s, fs.DateSeparator);
  if (LocaleText(LOCALE_STIMEFORMAT, s))
    fs.LongTimeFormat = TranslateWindowsTimeFormat(s, fs.TimeSeparator);
  return fs;
}

}  // namespace carvina

#endif
