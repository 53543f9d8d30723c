// Value rules both packet forms share (packet_xml.cpp, packet_binary.cpp),
// so that a value written in one form reads back the same from the other.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/sys/datetime.h"

namespace carvina::packetvalue {

constexpr int64_t kMsPerDay = 86400000;

// Where a string field's text of n bytes ends: at its first NUL, or n;
// readable is how many bytes may be read from t (at least n). Eight bytes at a
// time in line, the last ones too when the packet has eight bytes from
// there (only the text's own bytes are looked at): the texts are short,
// and a library call per text costs more than the scan.
inline size_t NulEnd(const char* t, size_t n, size_t readable) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  size_t i = 0;
  if constexpr (std::endian::native != std::endian::little) {
    for (; i < n; ++i)
      if (t[i] == '\0') return i;
    return n;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, t + i, 8);
    // The lowest flagged byte is the first NUL (the flags above it may be
    // false ones); the bytes are read as little-endian.
    if (const uint64_t z = (w - kOnes) & ~w & kHighs) return i + static_cast<size_t>(__builtin_ctzll(z)) / 8;
  }
  if (i == n) return n;
  if (readable - i >= 8) {
    uint64_t w;
    std::memcpy(&w, t + i, 8);
    const uint64_t z = (w - kOnes) & ~w & kHighs & ((uint64_t(1) << (8 * (n - i))) - 1);
    return z ? i + static_cast<size_t>(__builtin_ctzll(z)) / 8 : n;
  }
  for (; i < n; ++i)
    if (t[i] == '\0') return i;
  return n;
}

// A TDateTime as whole days since 1899-12-30 and milliseconds of that day.
// Both forms hold milliseconds; what lies below (Firebird keeps tenths of a
// millisecond) is dropped, never rounded up: 23:59:59.9999 stays on its day
// as 23:59:59.999 and 9999-12-31 does not become year 10000. The fraction is
// first rounded to tenths of a millisecond so that the binary noise of a
// double (12:00:00.001 held as 12:00:00.000999...) does not lose a whole
// millisecond. False for NaN and infinities.
inline bool SplitDateTime(double v, int64_t& days, int64_t& ms) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  const double whole = std::trunc(v);
  days = static_cast<int64_t>(whole);
  int64_t tenths = std::llround(std::fabs(v - whole) * (kMsPerDay * 10.0));
  if (tenths >= kMsPerDay * 10) tenths = kMsPerDay * 10 - 1;
  ms = tenths / 10;
  return true;
}

// The platform's convention for days before 1899-12-30: the time of day
// counts away from zero (-1.25 is 1899-12-29 06:00).
inline double JoinDateTime(int64_t days, int64_t ms) {
  return carvina::JoinDateTime(static_cast<double>(days),
                               static_cast<double>(ms) / static_cast<double>(kMsPerDay));
}

// A decimal text as the packets hold BCD values: an optional '-', digits
// with at most one point among them, at least one digit.
inline bool IsDecimalText(std::string_view v) {
  size_t i = 0, digits = 0, points = 0;
  if (i < v.size() && v[i] == '-') ++i;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') ++digits;
    else if (v[i] == '.' && !points) ++points;
    else return false;
  }
  return digits > 0;
}

// The one text of a decimal both forms agree on: no leading zeros in the
// whole part but one ("007.50" is "7.50", ".5" is "0.5"), no point without
// decimals ("5." is "5"); the decimals as written. `v` passes IsDecimalText.
inline bool IsCanonicalDecimal(std::string_view v) {
  size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
  if (i >= v.size() || v[i] == '.' || v.back() == '.') return false;
  return !(v[i] == '0' && i + 1 < v.size() && v[i + 1] != '.');
}

inline std::string CanonicalDecimal(std::string_view v) {
  std::string out;
  if (!v.empty() && v[0] == '-') {
    out += '-';
    v.remove_prefix(1);
  }
  size_t point = v.find('.');
  std::string_view whole = v.substr(0, point);
  std::string_view frac = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
  while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
  if (whole.empty()) out += '0';
  out += whole;
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out;
}

}  // namespace carvina::packetvalue
