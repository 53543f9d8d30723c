#include "platform/sys/base64.h"

#include <gtest/gtest.h>

namespace carvina {
namespace {

TEST(Base64, EncodesEveryTailLengthAndDecodesItBack) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"vendas:s3nh\xE9", "dmVuZGFzOnMzbmjp"},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    std::string back = "stale";
    ASSERT_TRUE(Base64Decode(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
}

TEST(Base64, DecodingSkipsWhitespaceAndRefusesWhatIsNotBase64) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"Zm9v\r\nYg ==", true, "foob"},
      {"Zm8", true, "fo"},      // padding left out
      {"Zm9v*", false, ""},     // not of the alphabet
      {"Zg==Zg==", false, ""},  // data after the padding
      {"Zm9vY", false, ""},     // a last group of one digit
      {"Zg===", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace carvina
