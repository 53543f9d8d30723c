// Windows-1252 is the code page of every text inside the module; these
// convert at the edges (Win32 W functions, libraries that want UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace carvina {

// The wide string type of the platform's W functions: wchar_t is 16 bits on
// Windows; elsewhere char16_t keeps the same UTF-16 contents.
#ifdef _WIN32
using Utf16String = std::wstring;
#else
using Utf16String = std::u16string;
#endif

// The five bytes 1252 leaves undefined (81 8D 8F 90 9D) map to the C1
// controls of the same number, as Windows does, so they survive a round trip.
std::string Cp1252ToUtf8(const std::string& s);
// Characters 1252 cannot hold, and malformed UTF-8 sequences, become '?'.
std::string Utf8ToCp1252(const std::string& s);
Utf16String Cp1252ToUtf16(const std::string& s);
// Characters 1252 cannot hold (surrogate pairs included) become '?'.
std::string Utf16ToCp1252(const Utf16String& s);

// Reads the UTF-8 sequence at s[i] and moves i past it. False for a
// malformed one (a stray continuation byte, a lead byte whose continuations
// are missing, an overlong form, a surrogate, a value beyond U+10FFFF), i
// then past the bytes taken: the lead and the continuations that were there.
bool NextUtf8(std::string_view s, size_t& i, char32_t& cp);

// The bytes the text takes as UTF-8: 1 for ASCII, 3 for the 1252
// characters beyond U+07FF (the euro sign, dashes, quotes, the ellipsis,
// the trade mark...), 2 for every other byte.
size_t Utf8Length(std::string_view s);

// A Firebird 3 server aborts, cutting off every user, on a login name of
// 32 bytes or more, counted also as the UTF-8 it travels as (the Windows
// client converts it): such a name is refused before any attach.
bool IsUserNameTooLong(std::string_view user);

// One code point to its 1252 byte; false when there is none.
bool UnicodeToCp1252(char32_t cp, char& out);
char32_t Cp1252ToUnicode(unsigned char c);

}  // namespace carvina
