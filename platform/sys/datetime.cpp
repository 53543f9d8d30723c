#include "platform/sys/datetime.h"

#include <cmath>
#include <cstdint>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"
#include "platform/sys/regional.h"

namespace carvina {

namespace {

// Day number of 30 December 1899 counted from 1 January of year 1 as day 1.
constexpr int64_t kDateDelta = 693594;

const char* const kShortMonthNames[12] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                          "jul", "ago", "set", "out", "nov", "dez"};
const char* const kLongMonthNames[12] = {"janeiro", "fevereiro", "março",    "abril",
                                         "maio",    "junho",     "julho",    "agosto",
                                         "setembro", "outubro",  "novembro", "dezembro"};
const char* const kShortDayNames[7] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kLongDayNames[7] = {"domingo",      "segunda-feira", "terça-feira",
                                      "quarta-feira", "quinta-feira",  "sexta-feira",
                                      "sábado"};
const char* const kShortTimeFormat = "hh:nn";
const char* const kLongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";

struct Parts {
  int year, month, day, hour, minute, second, msec, dayOfWeek;  // 0 = Sunday
};

// Before 1 January of year 1 the date parts are all 0.
void DecodeDay(int64_t day, int& year, int& month, int& d) {
  if (day + kDateDelta <= 0)
    year = month = d = 0;
  else
    CivilDate(day, year, month, d);
}

Parts Split(TDateTime dt) {
  TDayAndTime ts = SplitDateTime(dt);
  Parts p;
  DecodeDay(ts.day, p.year, p.month, p.day);
  p.hour = static_cast<int>(ts.msec / 3600000);
  p.minute = static_cast<int>(ts.msec / 60000 % 60);
  p.second = static_cast<int>(ts.msec / 1000 % 60);
  p.msec = static_cast<int>(ts.msec % 1000);
  // 1 January of year 1 was a Monday.
  p.dayOfWeek = static_cast<int>((((ts.day + kDateDelta) % 7) + 7) % 7);
  return p;
}

void AppendNumber(std::string& out, int value, int digits) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < digits) out.append(digits - s.size(), '0');
  out += s;
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
  return StartsTextAscii(std::string_view(s).substr(at), word);
}

// Whether an hour at this point of the pattern is on the twelve-hour clock:
// an am/pm marker follows before the next hour.
bool TwelveHourAhead(const std::string& f, size_t from) {
  char quote = 0;
  for (size_t i = from; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c == 'h' || c == 'H') return false;
    if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
        StartsWithNoCase(f, i, "ampm"))
      return true;
  }
  return false;
}

void Format(std::string& out, const std::string& f, const Parts& p, int depth) {
  const TFormatSettings& fs = FormatSettings();
  char lastToken = ' ';
  bool twelve = false;
  size_t i = 0;
  while (i < f.size()) {
    char start = f[i];
    char token = UpperAscii(start);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    size_t count = 1;
    auto countSame = [&] {
      while (i + count < f.size() &&
             LowerAscii(f[i + count]) == LowerAscii(start))
        ++count;
    };
    switch (token) {
      case 'Y':
        countSame();
        if (count <= 2)
          AppendNumber(out, p.year % 100, 2);
        else
          AppendNumber(out, p.year, 4);
        break;
      case 'M':
        countSame();
        if (count <= 2)
          AppendNumber(out, p.month, static_cast<int>(count));
        else if (p.month >= 1)
          out += count == 3 ? kShortMonthNames[p.month - 1] : kLongMonthNames[p.month - 1];
        break;
      case 'D':
        countSame();
        if (count <= 2) {
          AppendNumber(out, p.day, static_cast<int>(count));
        } else if (count == 3) {
          out += kShortDayNames[p.dayOfWeek];
        } else if (count == 4) {
          out += kLongDayNames[p.dayOfWeek];
        } else if (depth < 2) {
          Format(out, count == 5 ? fs.ShortDateFormat : std::string(kLongDateFormat), p,
                 depth + 1);
        }
        break;
      case 'H': {
        countSame();
        twelve = TwelveHourAhead(f, i + count);
        int h = p.hour;
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, count >= 2 ? 2 : 1);
        break;
      }
      case 'N':
        countSame();
        AppendNumber(out, p.minute, count >= 2 ? 2 : 1);
        break;
      case 'S':
        countSame();
        AppendNumber(out, p.second, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        countSame();
        AppendNumber(out, p.msec, count >= 2 ? 3 : 1);
        break;
      case 'T':
        countSame();
        if (depth < 2)
          Format(out, count == 1 ? std::string(kShortTimeFormat) : fs.LongTimeFormat, p,
                 depth + 1);
        break;
      case 'C':
        countSame();
        if (depth < 2) {
          Format(out, fs.ShortDateFormat, p, depth + 1);
          if (p.hour || p.minute || p.second || p.msec) {
            out += ' ';
            Format(out, fs.LongTimeFormat, p, depth + 1);
          }
        }
        break;
      case 'A':
        if (StartsWithNoCase(f, i, "am/pm")) {
          bool pm = p.hour >= 12;
          std::string word = f.substr(i + (pm ? 3 : 0), 2);
          out += word;
          count = 5;
        } else if (StartsWithNoCase(f, i, "a/p")) {
          out += f[i + (p.hour >= 12 ? 2 : 0)];
          count = 3;
        } else if (StartsWithNoCase(f, i, "ampm")) {
          out += p.hour >= 12 ? "PM" : "AM";
          count = 4;
        } else {
          out += start;
        }
        break;
      case '/':
        if (fs.DateSeparator) out += fs.DateSeparator;
        break;
      case ':':
        if (fs.TimeSeparator) out += fs.TimeSeparator;
        break;
      case '"':
      case '\'': {
        size_t j = i + 1;
        while (j < f.size() && f[j] != start) ++j;
        out.append(f, i + 1, j - i - 1);
        count = (j < f.size() ? j + 1 : j) - i;
        break;
      }
      default:
        out += start;
        break;
    }
    i += count;
  }
}

}  // namespace

bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from civil and back, counted in 400-year eras from 1 March of year 0,
// so that the leap day ends each year.
int64_t DayNumber(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m > 2 ? m - 3 : m + 9) + 2) / 5 +
                       static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1 March of year 0 is day -693 899.
  return era * 146097 + static_cast<int64_t>(doe) - 693899;
}

void CivilDate(int64_t z, int& y, int& m, int& d) {
  z += 693899;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

TDayAndTime SplitDateTime(TDateTime dt) {
  // NaN, infinities and counts beyond 64 bits have no millisecond count;
  // converting them would be undefined, so they are refused.
  const double ms = std::nearbyint(dt * kMSecsPerDay);
  if (!(ms > -9.2e18 && ms < 9.2e18)) throw EConvertError("Argumento de data inválido");
  const int64_t t = static_cast<int64_t>(ms);
  return TDayAndTime{t / kMSecsPerDay, (t < 0 ? -t : t) % kMSecsPerDay};
}

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw EConvertError("Argumento de data inválido");
  return static_cast<TDateTime>(DayNumber(year, month, day));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    throw EConvertError("Argumento de hora inválido");
  int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
  return static_cast<TDateTime>(ms) / kMSecsPerDay;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  DecodeDay(SplitDateTime(dt).day, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
  Parts p = Split(dt);
  hour = p.hour;
  minute = p.minute;
  second = p.second;
  msec = p.msec;
}

TDateTime Date() { return std::trunc(Now()); }

std::string FormatDateTime(const std::string& pattern, TDateTime dt) {
  std::string out;
  Format(out, pattern.empty() ? std::string("c") : pattern, Split(dt), 0);
  return out;
}

std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }
std::string DateToStr(TDateTime dt) { return FormatDateTime("ddddd", dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime("tt", dt); }

}  // namespace carvina
