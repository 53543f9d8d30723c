// Number and date texts in the platform's forms.
#include "platform/db/db_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"
#include "platform/sys/regional.h"

namespace carvina::dbtext {

namespace {

// Reads an unsigned run of digits; false when there is none.
bool ReadNumber(std::string_view s, size_t& pos, int& out) {
  size_t start = pos;
  long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  out = static_cast<int>(v);
  return pos > start;
}

bool TryTime(std::string_view s, size_t& pos, TDateTime& out) {
  char sep = FormatSettings().TimeSeparator;
  int h = 0, n = 0, sec = 0, ms = 0;
  if (!ReadNumber(s, pos, h)) return false;
  if (pos >= s.size() || (s[pos] != sep && s[pos] != ':')) return false;
  ++pos;
  if (!ReadNumber(s, pos, n)) return false;
  if (pos < s.size() && (s[pos] == sep || s[pos] == ':')) {
    ++pos;
    if (!ReadNumber(s, pos, sec)) return false;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      if (!ReadNumber(s, pos, ms)) return false;
    }
  }
  if (h > 23 || n > 59 || sec > 59 || ms > 999) return false;
  out = (h * 3600000.0 + n * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
  return true;
}

bool TryDate(std::string_view s, size_t& pos, TDateTime& out) {
  const TFormatSettings& fs = FormatSettings();
  // The order of day, month and year follows the short date format.
  char order[3] = {0, 0, 0};
  int k = 0;
  for (char c : fs.ShortDateFormat) {
    char l = LowerAscii(c);
    if ((l == 'd' || l == 'm' || l == 'y') && k < 3 &&
        std::memchr(order, l, static_cast<size_t>(k)) == nullptr)
      order[k++] = l;
  }
  if (k != 3) std::memcpy(order, "dmy", 3);
  int parts[3];
  size_t digits[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= s.size() || (s[pos] != fs.DateSeparator && s[pos] != '/')) return false;
      ++pos;
    }
    size_t start = pos;
    if (!ReadNumber(s, pos, parts[i])) return false;
    digits[i] = pos - start;
  }
  int y = 0, m = 0, d = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'd') d = parts[i];
    else if (order[i] == 'm') m = parts[i];
    else {
      y = parts[i];
      if (digits[i] <= 2) y += y < 50 ? 2000 : 1900;
    }
  }
  try {
    out = EncodeDate(y, m, d);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string out;
  out.reserve(static_cast<size_t>(r.ptr - buf));
  for (const char* p = buf; p < r.ptr; ++p) {
    char c = *p;
    if (c == '.') {
      out += FormatSettings().DecimalSeparator;
    } else if (c == 'e') {
      out += 'E';
      ++p;
      if (*p == '-') out += '-';
      ++p;
      while (p + 1 < r.ptr && *p == '0') ++p;  // "1e+05" reads "1E5"
      --p;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CurrToStr(int64_t scaled) {
  bool neg = scaled < 0;
  uint64_t a = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = neg ? "-" : "";
  out += std::to_string(a / 10000);
  uint64_t frac = a % 10000;
  if (frac) {
    char digits[5];
    for (int i = 3; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    int n = 4;
    while (n > 0 && digits[n - 1] == '0') --n;
    out += FormatSettings().DecimalSeparator;
    out.append(digits, static_cast<size_t>(n));
  }
  return out;
}

std::string DecimalToStr(std::string_view t) {
  std::string out(t);
  size_t point = out.find('.');
  if (point == std::string::npos) return out;
  size_t end = out.size();
  while (end > point + 1 && out[end - 1] == '0') --end;
  if (end == point + 1) --end;
  out.resize(end);
  if (end > point) out[point] = FormatSettings().DecimalSeparator;
  if (out == "-0") out = "0";
  return out;
}

bool TryStrToInt64(std::string_view s, int64_t& out) {
  s = TrimView(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool TryStrToFloat(std::string_view s, double& out) {
  s = TrimView(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::string t(s);
  char sep = FormatSettings().DecimalSeparator;
  for (char& c : t)
    if (c == sep) c = '.';
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool TryStrToDateTime(std::string_view s, TDateTime& out) {
  s = TrimView(s);
  size_t pos = 0;
  TDateTime date = 0, time = 0;
  size_t save = 0;
  if (TryTime(s, save, time) && save == s.size()) {
    out = time;
    return true;
  }
  if (!TryDate(s, pos, date)) return false;
  if (pos < s.size()) {
    if (s[pos] != ' ') return false;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!TryTime(s, pos, time) || pos != s.size()) return false;
  }
  out = date < 0 ? date - time : date + time;
  return true;
}

int64_t RoundToInt64(double v) {
  return static_cast<int64_t>(std::nearbyint(v));
}

}  // namespace carvina::dbtext
