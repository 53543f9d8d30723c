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

// The 17 characters of 1252 whose code points need three UTF-8 bytes; every
// other byte from 0x80 takes two, ASCII one.
TEST(Cp1252, Utf8LengthOfEveryByte) {
  const std::string three = "\x80\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x95\x96\x97\x99\x9B";
  ASSERT_EQ(three.size(), 17u);
  for (int c = 0; c < 256; ++c) {
    const std::string b(1, static_cast<char>(c));
    const size_t want = c < 0x80 ? 1 : three.find(static_cast<char>(c)) != std::string::npos ? 3 : 2;
    EXPECT_EQ(Utf8Length(b), want) << std::hex << c;
  }
  EXPECT_EQ(Utf8Length("a\xE9\x80"), 6u);
}

// A login name is refused from 32 bytes on, in 1252 or as UTF-8.
TEST(Cp1252, UserNamesOf32BytesOrMoreAreTooLong) {
  struct Case {
    std::string name;
    bool tooLong;
  } cases[] = {
      {std::string(31, 'a'), false},
      {std::string(32, 'a'), true},
      {std::string(15, '\xE9') + "a", false},   // 31 bytes as UTF-8
      {std::string(16, '\xE9'), true},          // 32
      {std::string(10, '\x80') + "a", false},   // 31: the euro sign takes 3
      {std::string(11, '\x80'), true},          // 33, 11 characters
      {std::string(10, '\x99') + "ab", true},   // 32: the trade mark sign
      {std::string(10, '\x8A') + "ab", false},  // 22: S with caron takes 2
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUserNameTooLong(c.name), c.tooLong) << Cp1252ToUtf8(c.name);
}

}  // namespace
}  // namespace carvina
