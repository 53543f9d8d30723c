#include "platform/sys/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/sys/errors.h"
#include "platform/sys/regional.h"
#include "tests/sys/regional_guard.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

TEST(DateTime, EncodeDateCountsDaysFromTheZeroPoint) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},  {1900, 1, 1, 2},     {1899, 12, 29, -1},
      {1900, 3, 1, 61},    {2000, 2, 29, 36585}, {2024, 3, 5, 45356}, {1, 1, 1, -693593},
      {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
  }
}

TEST(DateTime, InvalidPartsRaiseConvertError) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW_MSG(EncodeDate(2024, 2, 30), "EConvertError", "Argumento de data inválido");
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 59, 999);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
  int y, m, d;
  DecodeDate(t, y, m, d);
  EXPECT_EQ(d, 5);
}

TEST(DateTime, NegativeValuesKeepTheDateAndTakeTheTimeAsAbsoluteFraction) {
  // -1.25: the day before the zero point, at six in the morning.
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(n, 0);
}

TEST(DateTime, FormatsWithThePlatformLetters) {
  RegionalGuard guard;
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45);
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"mm/dd/yyyy", "03-05-2024"},
      {"d/m/yy", "5-3-24"},
      {"hh:nn:ss", "07.08.09"},
      {"h:n:s.zzz", "7.8.9.045"},
      {"hh:mm", "07.08"},  // m right after an hour is the minute
      {"yyyy'/'mm\"h\"", "2024/03h"},
      {"ddd dddd mmm mmmm", "ter terça-feira mar março"},
      {"hh AM/PM", "07 AM"},
      {"MM/DD/YYYY", "03-05-2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 5, 0, 0)), "12.05 am");
  EXPECT_EQ(FormatDateTime("h:nn a/p", EncodeTime(13, 5, 0, 0)), "1.05 p");
}

TEST(DateTime, DateTimeToStrLeavesTheTimeOutAtMidnight) {
  RegionalGuard guard;
  FormatSettings().DateSeparator = '/';
  FormatSettings().TimeSeparator = ':';
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().LongTimeFormat = "hh:nn:ss";
  TDateTime day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(DateTimeToStr(day), "05/03/2024");
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 1, 0)), "05/03/2024 00:00:01");
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(14, 30, 0, 0)), "05/03/2024 14:30:00");
  EXPECT_EQ(DateToStr(day + 0.5), "05/03/2024");
  EXPECT_EQ(TimeToStr(day + 0.5), "12:00:00");
  EXPECT_EQ(TimeToStr(0), "00:00:00");
  EXPECT_EQ(DateTimeToStr(0), "30/12/1899");
}

// Walks the calendar a day at a time, years before 1 and after 9999
// included, and checks the day numbers both ways against the walk.
TEST(DateTime, DayNumbersFollowTheCalendarDayByDay) {
  int y = -2001, m = 3, d = 1;
  int64_t n = DayNumber(y, m, d);
  for (int64_t i = 0; i < 5000 * 366; ++i, ++n) {
    int cy, cm, cd;
    CivilDate(n, cy, cm, cd);
    ASSERT_EQ(cy * 10000LL + cm * 100 + cd, y * 10000LL + m * 100 + d) << n;
    ASSERT_EQ(DayNumber(y, m, d), n);
    if (++d > DaysInMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  EXPECT_EQ(DayNumber(1899, 12, 30), 0);
}

// The millisecond is rounded half to even, the platform's rounding: 3/2048
// of a day is exactly 126 562.5 ms.
TEST(DateTime, SplitRoundsTheMillisecondHalfToEven) {
  struct Case {
    double value;
    int64_t day, msec;
  } cases[] = {
      {3.0 / 2048, 0, 126562},
      {1.0 / 2048, 0, 42188},
      {-1.25, -1, 21600000},
      {45356.9999999999, 45357, 0},
      {-0.9999999999, -1, 0},
  };
  for (const Case& c : cases) {
    TDayAndTime s = SplitDateTime(c.value);
    EXPECT_EQ(s.day, c.day) << c.value;
    EXPECT_EQ(s.msec, c.msec) << c.value;
  }
  EXPECT_THROW(SplitDateTime(std::nan("")), EConvertError);
}

// A value that is no finite count of milliseconds within 64 bits has no
// date: formatting or decoding it is refused instead of wrapping.
TEST(DateTime, ValuesWithoutADateAreRefused) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1.1e11, -1.1e11};
  for (double x : bad) {
    SCOPED_TRACE(x);
    EXPECT_THROW(FormatDateTime("dd/mm/yyyy hh:nn", x), EConvertError);
    int y, m, d;
    EXPECT_THROW(DecodeDate(x, y, m, d), EConvertError);
  }
  // The far but countable ends still decode.
  EXPECT_NO_THROW(FormatDateTime("dd/mm/yyyy", 1e11));
  EXPECT_NO_THROW(FormatDateTime("dd/mm/yyyy", -1e11));
}

TEST(DateTime, NowIsTodayWithTheTimeOfDay) {
  TDateTime now = Now();
  TDateTime today = Date();
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now, today);
  EXPECT_LT(now, today + 1.001);
  EXPECT_GT(today, EncodeDate(2020, 1, 1));
}

}  // namespace
}  // namespace carvina
