// Text to number and back, and the small text helpers the module uses, with
// the platform's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace carvina {

// A 32-bit integer: leading blanks, an optional sign, then decimal digits, or
// hexadecimal after "$" or "0x"/"0X" (up to eight digits, taken as the
// 32-bit pattern, so "$FFFFFFFF" is -1). Nothing may follow the digits.
bool TryStrToInt(const std::string& s, int32_t& value);
int32_t StrToIntDef(const std::string& s, int32_t def);
// Raises EConvertError "'abc' não é um valor inteiro válido".
int32_t StrToInt(const std::string& s);
std::string IntToStr(int64_t value);

// Drops the characters up to blank (control characters included) at both ends.
std::string Trim(std::string_view s);
std::string_view TrimView(std::string_view s);
// The same, at the end only.
std::string_view TrimRightView(std::string_view s);

// ASCII letter case: only A-Z and a-z change, every other byte stays (names,
// keywords and protocol words; the accented letters of 1252 are text).
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
std::string LowerCaseAscii(std::string_view s);
std::string UpperCaseAscii(std::string_view s);
// Equal, or s beginning with prefix, without regard to ASCII case.
bool SameTextAscii(std::string_view a, std::string_view b);
bool StartsTextAscii(std::string_view s, std::string_view prefix);
// Enclosed in single quotes, every inner single quote doubled: O'Brien
// becomes 'O''Brien'.
std::string QuotedStr(const std::string& s);

}  // namespace carvina
