#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/net/http_client.h"

namespace carvina {
namespace {

struct BodyCase {
  const char* label;
  std::vector<std::string> lines;
  std::string body;
};

// Names the case in gtest's messages; without it gtest dumps the struct's
// raw bytes, padding included.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.label; }

class FormBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(FormBody, EncodesAsTheServerExpects) {
  EXPECT_EQ(EncodeFormBody(GetParam().lines), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormBody,
    ::testing::Values(
        BodyCase{"SqlRequest", {"z=false", "db=x", "u=y", "p=", "q=select 1"},
                 "z=false&db=x&u=y&p=&q=select+1&"},
        BodyCase{"Login", {"db=C:\\Dados\\XIR.GDB", "u=SYSDBA", "p=master key"},
                 "db=C%3A%5CDados%5CXIR%2EGDB&u=SYSDBA&p=master+key&"},
        BodyCase{"SplitAtFirstEquals", {"q=a=b&c=d"}, "q=a%3Db%26c%3Dd&"},
        BodyCase{"LineBreaks", {"q=a\r\nb\rc\nd"}, "q=a%0D%0Ab%0Dc%0Ad&"},
        BodyCase{"EmptyValueStaysEmpty", {"p=", "u="}, "p=&u=&"},
        BodyCase{"UnreservedMarksEncodedToo", {"q=-._~*'()!"}, "q=%2D%2E%5F%7E%2A%27%28%29%21&"},
        BodyCase{"UpperCaseHex", {"q=\xAB\xCD\xEF"}, "q=%AB%CD%EF&"},
        BodyCase{"AccentedTextAsCp1252Bytes", {"q=São João"}, "q=S%E3o+Jo%E3o&"},
        BodyCase{"NameNotEncoded", {"a b&=c d"}, "a b&=c+d&"},
        BodyCase{"LineWithoutEquals", {"flag", "x=1"}, "flag=&x=1&"},
        BodyCase{"NoLines", {}, ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.label); });

TEST(FormBodyBytes, EveryByteValueOfAValue) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string expected;
    if (b == ' ') {
      expected = "+";
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      expected = std::string(1, c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", b);
      expected = hex;
    }
    EXPECT_EQ(EncodeFormBody({std::string("v=") + c}), "v=" + expected + "&") << "byte " << b;
  }
}

}  // namespace
}  // namespace carvina
