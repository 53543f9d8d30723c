#include "platform/sys/ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/sys/files.h"
#include "tests/common/temp_dir.h"
#include "tests/sys/ini_forms.h"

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

// A file with a byte-order mark reads as the 1252 file does, every rule
// kept: the same text in each form gives the same values, both readers.
TEST_F(IniFileTest, EveryEncodingReadsAsTheWindows1252File) {
  for (const initest::TForm& form : initest::Forms()) {
    SCOPED_TRACE(form.name);
    const std::string path = dir_.File("XIR.ini");
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << form.encode(initest::FormsText());
    }
    TMemIniFile once(path);
    TIniFile each(path);
    for (const initest::TExpected& e : initest::FormsExpected()) {
      EXPECT_EQ(once.ReadString("General", e.key, "<none>"), e.value) << e.key;
      EXPECT_EQ(each.ReadString("GENERAL", e.key, "<none>"), e.value) << e.key;
    }
    EXPECT_TRUE(once.ReadBool("General", "WebServerActive", false));
    EXPECT_EQ(once.ReadInteger("General", "ProxyPorta", 0), 0);
  }
}

// A mark alone, or a UTF-16 file cut in the middle of a character, is no
// error: what can be read is read.
TEST(IniBytes, MarksWithoutTextAndHalfCharacters) {
  EXPECT_EQ(IniBytesToCp1252("\xEF\xBB\xBF"), "");
  EXPECT_EQ(IniBytesToCp1252("\xFF\xFE"), "");
  EXPECT_EQ(IniBytesToCp1252(std::string("\xFF\xFE" "a\0b", 5)), "a");
  EXPECT_EQ(IniBytesToCp1252(std::string("\xFF\xFE" "\xAC\x20", 4)), "\x80");  // the euro sign
  EXPECT_EQ(IniBytesToCp1252("\xEF\xBB"), "\xEF\xBB");  // no whole mark: 1252 text
}

// A settings file is read up to 64 KiB; anything larger (an endless device
// included) reads as empty, at once, without taking its size in memory.
TEST_F(IniFileTest, AFileLargerThan64KiBReadsAsEmpty) {
  const std::string head = "[General]\r\nWebServerActive=1\r\n";
  struct Case {
    const char* name;
    std::uint64_t size;  // the file's size, padded after the key
    bool active;
  } cases[] = {
      {"exactly 64 KiB", kIniMaxBytes, true},
      {"64 KiB and one byte", kIniMaxBytes + 1, false},
      {"300 MB", 300ull << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("XIR.ini");
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << head;
    }
    // Padded with a hole: the 300 MB cost no disk.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    EXPECT_EQ(TMemIniFile(path).ReadBool("General", "WebServerActive", false), c.active);
  }
  EXPECT_EQ(TMemIniFile("/dev/zero").ReadString("General", "URLBase", "d"), "d");
  EXPECT_EQ(TIniFile("/dev/zero").ReadString("General", "URLBase", "d"), "d");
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
