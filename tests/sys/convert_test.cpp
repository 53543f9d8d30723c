#include "platform/sys/convert.h"

#include <gtest/gtest.h>

#include "platform/sys/errors.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

TEST(Convert, IntegerRules) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"8080", true, 8080},
      {"-12", true, -12},
      {"+7", true, 7},
      {"  42", true, 42},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"0x1", true, 1},
      {"0X1a", true, 26},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"0x", false, 0},  // too short to be hexadecimal, and no decimal either
      {"$", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"true", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"-", false, 0},
      {"0xG", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
  }
}

TEST(Convert, StrToIntRaisesConvertErrorWithThePlatformMessage) {
  EXPECT_THROW_MSG(StrToInt("abc"), "EConvertError", "'abc' não é um valor inteiro válido");
  EXPECT_EQ(StrToInt("$10"), 16);
}

TEST(Convert, TextHelpers) {
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(Trim("\t \r\n a b \x01 "), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // the non-breaking space is no blank
  EXPECT_EQ(LowerCaseAscii("AbÇ Z"), "abÇ z");
  EXPECT_EQ(UpperCaseAscii("abç z"), "ABç Z");
  EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr("''"), "''''''");
}

}  // namespace
}  // namespace carvina
