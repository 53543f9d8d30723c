#include "platform/sys/ini.h"

#include <gtest/gtest.h>

#include "platform/sys/files.h"
#include "tests/common/temp_dir.h"

namespace carvina {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  TIniFile Write(const std::string& contents) {
    std::string path = dir_.File("XIR.ini");
    WriteFileAtomic(path, contents);
    return TIniFile(path);
  }
  testutil::TTempDir dir_;
};

TEST_F(IniFileTest, MissingFileGivesEveryDefault) {
  TIniFile ini(dir_.File("none.ini"));
  EXPECT_EQ(ini.ReadString("General", "URLBase", "x"), "x");
  EXPECT_EQ(ini.ReadInteger("General", "ProxyPorta", 7), 7);
  EXPECT_FALSE(ini.ReadBool("General", "WebServerActive", false));
  EXPECT_TRUE(ini.ReadBool("General", "WebServerActive", true));
}

TEST_F(IniFileTest, FolderInPlaceOfTheFileReadsAsEmpty) {
  TIniFile ini(dir_.Path());
  EXPECT_EQ(ini.ReadString("General", "URLBase", ""), "");
}

TEST_F(IniFileTest, BooleansAreIntegersWithZeroFalse) {
  struct Case {
    const char* value;
    bool result;
  } cases[] = {
      {"1", true}, {"0", false}, {"0x1", true}, {"true", false}, {"-3", true},
      {"$0", false}, {"", false}, {" 1 ", true},
  };
  for (const auto& c : cases) {
    TIniFile ini = Write(std::string("[General]\r\nWebServerActive=") + c.value + "\r\n");
    EXPECT_EQ(ini.ReadBool("General", "WebServerActive", false), c.result) << c.value;
  }
  TIniFile ini = Write("[General]\nWebServerActive=true\n");
  EXPECT_TRUE(ini.ReadBool("General", "WebServerActive", true));  // no integer: the default
}

TEST_F(IniFileTest, IntegersFallBackToTheDefault) {
  struct Case {
    const char* value;
    int32_t result;
  } cases[] = {{"8080", 8080}, {"abc", 0}, {"", 0}, {"$1F90", 8080}, {"0x", 0}};
  for (const auto& c : cases) {
    TIniFile ini = Write(std::string("[General]\nProxyPorta=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("General", "ProxyPorta", 0), c.result) << c.value;
  }
}

TEST_F(IniFileTest, NamesWithoutRegardToCaseAndOnlyInTheirSection) {
  TIniFile ini = Write(
      "; settings\r\n"
      "[Other]\r\n"
      "URLBase=http://wrong\r\n"
      "ProxyHost=elsewhere\r\n"
      "  [ general ]  \r\n"
      "; urlbase=commented\r\n"
      "  urlbase  =   http://127.0.0.1:8080   \r\n"
      "novalue\r\n"
      "[Another]\r\n"
      "ProxyUsuario=ignored\r\n");
  EXPECT_EQ(ini.ReadString("General", "URLBase", "d"), "http://127.0.0.1:8080");
  EXPECT_EQ(ini.ReadString("GENERAL", "URLBASE", "d"), "http://127.0.0.1:8080");
  EXPECT_EQ(ini.ReadString("General", "ProxyHost", "d"), "d");
  EXPECT_EQ(ini.ReadString("General", "ProxyUsuario", "d"), "d");
  EXPECT_EQ(ini.ReadString("Missing", "URLBase", "d"), "d");
}

TEST_F(IniFileTest, OnePairOfEnclosingQuotesIsRemoved) {
  struct Case {
    const char* value;
    const char* result;
  } cases[] = {
      {"\"http://x\"", "http://x"},
      {"'http://x'", "http://x"},
      {"  \" a b \"  ", " a b "},
      {"\"\"x\"\"", "\"x\""},
      {"\"x'", "\"x'"},
      {"\"", "\""},
      {"\"\"", ""},
      {"a\"b\"", "a\"b\""},
      {"São Paulo", "São Paulo"},
  };
  for (const auto& c : cases) {
    TIniFile ini = Write(std::string("[General]\nProxyHost=") + c.value + "\n");
    EXPECT_EQ(ini.ReadString("General", "ProxyHost", ""), c.result) << c.value;
  }
}

TEST_F(IniFileTest, ValuesAreCutAt2047Characters) {
  std::string longValue(2047, 'a');
  TIniFile ini = Write("[General]\nURLBase=" + longValue + "bcd\nProxyHost=" + longValue + "\n");
  EXPECT_EQ(ini.ReadString("General", "URLBase", ""), longValue);
  EXPECT_EQ(ini.ReadString("General", "ProxyHost", ""), longValue);
  EXPECT_EQ(ini.ReadString("General", "None", longValue + "z"), longValue);
}

TEST_F(IniFileTest, TheFileIsReadAnewAtEachCall) {
  TIniFile ini = Write("[General]\nWebServerActive=1\n");
  EXPECT_TRUE(ini.ReadBool("General", "WebServerActive", false));
  Write("[General]\nWebServerActive=0\n");
  EXPECT_FALSE(ini.ReadBool("General", "WebServerActive", true));
}

TEST(IniFindValue, FirstKeyOfTheFirstSectionWins) {
  std::string v;
  ASSERT_TRUE(TIniFile::FindValue("[A]\nk=1\nk=2\n[a]\nk=3\n", "A", "K", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(TIniFile::FindValue("[Seção]\nChave=x", "SEÇÃO", "chave", v));
  EXPECT_EQ(v, "x");
  EXPECT_FALSE(TIniFile::FindValue("k=1\n", "A", "k", v));
}

}  // namespace
}  // namespace carvina
