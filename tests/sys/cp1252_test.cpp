#include "platform/sys/cp1252.h"

#include <gtest/gtest.h>

namespace carvina {
namespace {

TEST(Cp1252, EveryByteRoundTripsThroughUtf8AndUtf16) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
}

TEST(Cp1252, TheWindowsRangeMapsToItsCharacters) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
    const char* utf8;
  } cases[] = {
      {0x80, u'\u20AC', "\xE2\x82\xAC"},  // euro sign
      {0x8A, u'\u0160', "\xC5\xA0"},
      {0x93, u'\u201C', "\xE2\x80\x9C"},
      {0x96, u'\u2013', "\xE2\x80\x93"},
      {0x9F, u'\u0178', "\xC5\xB8"},
      {0x81, u'\u0081', "\xC2\x81"},  // undefined in 1252: kept as the control
      {0xE7, u'\u00E7', "\xC3\xA7"},  // ç
      {0xA0, u'\u00A0', "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    std::string b(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf8(b), c.utf8) << int(c.byte);
    EXPECT_EQ(static_cast<char16_t>(Cp1252ToUtf16(b)[0]), c.unicode) << int(c.byte);
  }
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"a\xE4\xB8\xAD" "b", "a?b"},      // a CJK character
      {"\xF0\x9F\x98\x80", "?"},        // outside the BMP
      {"\xC3", "?"},                    // cut short
      {"\xC3(", "?("},                  // broken continuation
      {"\xC0\xAF", "?"},                // overlong
      {"\xFF" "a", "?a"},
      {"\xED\xA0\x80", "?"},            // a lone surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  Utf16String w;
  w += static_cast<Utf16String::value_type>(0xD83D);
  w += static_cast<Utf16String::value_type>(0xDE00);
  w += static_cast<Utf16String::value_type>(0x4E2D);
  w += static_cast<Utf16String::value_type>(0x20AC);
  EXPECT_EQ(Utf16ToCp1252(w), "??\x80");
}

}  // namespace
}  // namespace carvina
