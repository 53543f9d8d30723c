// Dates as day numbers, and their formatting with the regional settings.
#pragma once

#include <cstdint>
#include <string>

namespace carvina {

// Days since 30 December 1899 at midnight; the fraction is the time of day.
using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);  // EConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
TDateTime Now();

// Calendar arithmetic on day numbers (TDateTime's whole part), shared by the
// packets and the Firebird client. The calendar is the proleptic Gregorian
// one, without a range check.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // month 1..12
int64_t DayNumber(int64_t year, int month, int day);
void CivilDate(int64_t dayNumber, int& year, int& month, int& day);

inline constexpr int64_t kMSecsPerDay = 86400000;

// A value as its day and the whole milliseconds of its time of day, with the
// platform's rounding: the value times the milliseconds of a day, rounded
// half to even; the day counts toward zero and the time is the absolute
// fraction, so -1.25 is day -1 at six in the morning. Raises EConvertError
// "Argumento de data inválido" for NaN, infinities and values beyond 64-bit
// milliseconds.
struct TDayAndTime {
  int64_t day;
  int64_t msec;
};
TDayAndTime SplitDateTime(TDateTime dt);
// The inverse: before day 0 the time of day still counts forward from
// midnight, so it is taken away.
inline TDateTime JoinDateTime(double day, double timeOfDay) {
  return day >= 0 ? day + timeOfDay : day - timeOfDay;
}
TDateTime Date();

// Patterns as the platform writes them: d dd m mm yy yyyy h hh n nn s ss,
// "/" the regional date separator, ":" the regional time separator, text
// in double or single quotes copied as it stands.
std::string FormatDateTime(const std::string& pattern, TDateTime dt);
// The regional short date, then a blank and the long time unless the time
// of day is exactly midnight.
std::string DateTimeToStr(TDateTime dt);
std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);

}  // namespace carvina
