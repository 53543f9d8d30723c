// Dates as day numbers, and their formatting with the regional settings.
#pragma once

#include <string>

namespace carvina {

// Days since 30 December 1899 at midnight; the fraction is the time of day.
using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);  // EConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
TDateTime Now();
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
