#include "platform/sys/regional.h"

#include <gtest/gtest.h>

#include "platform/sys/datetime.h"
#include "platform/sys/regional_locale.h"
#include "tests/sys/regional_guard.h"

namespace carvina {
namespace {

TEST(Regional, DefaultsAreBrazilian) {
  TFormatSettings fs = LoadUserFormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '.');
  EXPECT_EQ(fs.DateSeparator, '/');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
}

TEST(Regional, TranslatesWindowsDatePatterns) {
  struct Case {
    const char* windows;
    char sep;
    const char* platform;
  } cases[] = {
      {"dd/MM/yyyy", '/', "dd/mm/yyyy"},
      {"M/d/yyyy", '/', "m/d/yyyy"},
      {"dd.MM.yy", '.', "dd/mm/yy"},
      {"yyyy-MM-dd", '-', "yyyy/mm/dd"},
      {"d 'de' MMMM", '/', "d\" de \"mmmm"},
      {"dd.MM.yyyy", '/', "dd\".\"mm\".\"yyyy"},
      {"gg yyyy", '/', "\" \"yyyy"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslateWindowsDateFormat(c.windows, c.sep), c.platform) << c.windows;
}

TEST(Regional, TranslatesWindowsTimePatterns) {
  struct Case {
    const char* windows;
    char sep;
    const char* platform;
  } cases[] = {
      {"HH:mm:ss", ':', "hh:nn:ss"},
      {"H:mm:ss", ':', "h:nn:ss"},
      {"h:mm:ss tt", ':', "h:nn:ss\" \"ampm"},
      {"HH.mm.ss", '.', "hh:nn:ss"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslateWindowsTimeFormat(c.windows, c.sep), c.platform) << c.windows;
}

TEST(Regional, TranslatedPatternFormatsLikeTheLocale) {
  RegionalGuard guard;
  FormatSettings().DateSeparator = '.';
  TDateTime t = EncodeDate(2024, 3, 5);
  EXPECT_EQ(FormatDateTime(TranslateWindowsDateFormat("dd.MM.yyyy", '.'), t), "05.03.2024");
  EXPECT_EQ(FormatDateTime(TranslateWindowsDateFormat("d 'de' MMMM", '.'), t), "5 de março");
}

}  // namespace
}  // namespace carvina
