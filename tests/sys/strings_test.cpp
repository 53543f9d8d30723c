#include <gtest/gtest.h>

#include "platform/sys/errors.h"
#include "platform/sys/strings.h"
#include "tests/common/throws.h"

using namespace carvina;

TEST(StringList, SplitsAtEveryLineEnding) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\r\nb\0c\r\n", 8), {"a", "b"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(l.Lines(), c.lines) << c.text;
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  TStringList l;
  l.Add("SELECT ");
  l.Add("");
  l.Add("FROM X");
  EXPECT_EQ(l.Text(), "SELECT \r\n\r\nFROM X\r\n");
}

TEST(StringList, ValuesMatchNamesWithoutCase) {
  TStringList l;
  l.Add("user_name=SYSDBA");
  l.Add("password=a=b");
  EXPECT_EQ(l.Values("USER_NAME"), "SYSDBA");
  EXPECT_EQ(l.Values("password"), "a=b");
  EXPECT_EQ(l.Values("lc_ctype"), "");
}

TEST(StringList, UpdateBracketNotifiesOnce) {
  TStringList l;
  int n = 0;
  l.SetOnChange([&] { ++n; });
  l.BeginUpdate();
  l.Clear();
  l.Add("a");
  l.Add("b");
  l.EndUpdate();
  EXPECT_EQ(n, 1);
  l.Add("c");
  EXPECT_EQ(n, 2);
}

TEST(StringList, IndexOutOfRangeIsAListError) {
  TStringList l;
  auto e = testutil::Thrown([&] { (void)l[0]; });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ClassName(), "EListError");
}
