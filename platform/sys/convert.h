// Text to number and back, and the small text helpers the module uses, with
// the platform's rules.
#pragma once

#include <cstdint>
#include <string>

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
std::string Trim(const std::string& s);
// Only A-Z and a-z change.
std::string LowerCaseAscii(const std::string& s);
std::string UpperCaseAscii(const std::string& s);
// Enclosed in single quotes, every inner single quote doubled: O'Brien
// becomes 'O''Brien'.
std::string QuotedStr(const std::string& s);

}  // namespace carvina
