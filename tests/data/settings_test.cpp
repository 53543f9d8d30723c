// The settings file: what each key, value and layout gives, and that the
// file is read anew at each connect.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/Resources.h"
#include "data/VornIBDatabase.h"
#include "tests/data/data_test_util.h"
#include "tests/sys/ini_forms.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace carvina {
namespace {

using datatest::HeadlessUi;
using datatest::SettingsFile;

// What the settings object holds after LoadRegProps.
struct Expected {
  bool active = false;
  bool showWait = false;
  std::string url = "";
  bool useProxy = false;
  std::string proxyHost = "";
  int proxyPort = 0;
  std::string proxyUser = "";
  std::string proxyPass = "";
};

struct SettingsCase {
  const char* name;
  std::optional<std::string> file = std::nullopt;  // nullopt: no file
  Expected expected = {};
  bool useRegProps = true;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Stored with the window before the connect, so that every case shows
// which values the file replaced.
void StoreWindowValues(TVornMultiTierProps& p) {
  p.Active = true;
  p.ShowWait = true;
  p.URL = "http://stored";
  p.UseProxy = true;
  p.ProxyHost = "stored-proxy";
  p.ProxyPort = 3128;
  p.ProxyUser = "su";
  p.ProxyPass = "sp";
  p.WebServer = "ws.dll";
  p.AltWebServer = "alt.exe";
  p.Compressed = true;
}

Expected StoredValues() {
  return {true, true, "http://stored", true, "stored-proxy", 3128, "su", "sp"};
}

const std::string kAllKeys =
    "[General]\r\n"
    "WebServerActive=1\r\n"
    "WebServerShowWait=1\r\n"
    "URLBase=http://127.0.0.1:8080/xir\r\n"
    "ProxyEnabled=1\r\n"
    "ProxyHost=proxy.local\r\n"
    "ProxyPorta=8080\r\n"
    "ProxyUsuario=joão\r\n"
    "ProxySenha=s3nha\r\n";

class SettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, KeysOfSectionGeneralReplaceTheStoredValues) {
  const SettingsCase& c = GetParam();
  SettingsFile file;
  if (c.file) file.Write(*c.file);
  TVornIBDatabase db;
  db.SetUseRegProps(c.useRegProps);
  StoreWindowValues(db.VornMultiTierProps());
  db.LoadRegProps();
  const TVornMultiTierProps& p = db.VornMultiTierProps();
  EXPECT_EQ(p.Active, c.expected.active);
  EXPECT_EQ(p.ShowWait, c.expected.showWait);
  EXPECT_EQ(p.URL, c.expected.url);
  EXPECT_EQ(p.UseProxy, c.expected.useProxy);
  EXPECT_EQ(p.ProxyHost, c.expected.proxyHost);
  EXPECT_EQ(p.ProxyPort, c.expected.proxyPort);
  EXPECT_EQ(p.ProxyUser, c.expected.proxyUser);
  EXPECT_EQ(p.ProxyPass, c.expected.proxyPass);
  // Not in the file: they keep what the window stored.
  EXPECT_EQ(p.WebServer, "ws.dll");
  EXPECT_EQ(p.AltWebServer, "alt.exe");
  EXPECT_TRUE(p.Compressed);
}

std::string General(const std::string& lines) { return "[General]\r\n" + lines; }

// The text in one of the encodings a settings file may come in.
std::string Encoded(const std::string& form, const std::string& text) {
  for (const initest::TForm& f : initest::Forms())
    if (f.name == form) return f.encode(Cp1252ToUtf16(text));
  ADD_FAILURE() << "no form " << form;
  return text;
}

const Expected kAllKeysValues = {true, true, "http://127.0.0.1:8080/xir", true, "proxy.local", 8080,
                                 "joão", "s3nha"};

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTable,
    ::testing::Values(
        SettingsCase{"MissingFile", std::nullopt, {}},
        SettingsCase{"EmptyFile", "", {}},
        SettingsCase{"AllKeys", kAllKeys, kAllKeysValues},
        SettingsCase{"AllKeysUtf16LeWithMark", Encoded("UTF-16LE with BOM", kAllKeys), kAllKeysValues},
        SettingsCase{"AllKeysUtf8WithMark", Encoded("UTF-8 with BOM", kAllKeys), kAllKeysValues},
        SettingsCase{"Utf16LeWithoutMarkIsNoSettings",
                     Encoded("UTF-16LE with BOM", kAllKeys).substr(2), {}},
        SettingsCase{"CommentAfterAValue", General("WebServerActive=1 ; ligado\r\n"), {}},
        SettingsCase{"Active1", General("WebServerActive=1\r\n"), {.active = true}},
        SettingsCase{"Active0", General("WebServerActive=0\r\n"), {}},
        SettingsCase{"Active0x1", General("WebServerActive=0x1\r\n"), {.active = true}},
        SettingsCase{"ActiveDollar1", General("WebServerActive=$1\r\n"), {.active = true}},
        SettingsCase{"ActiveMinus1", General("WebServerActive=-1\r\n"), {.active = true}},
        SettingsCase{"Active2", General("WebServerActive=2\r\n"), {.active = true}},
        SettingsCase{"ActiveTrueWord", General("WebServerActive=true\r\n"), {}},
        SettingsCase{"ActiveEmpty", General("WebServerActive=\r\n"), {}},
        SettingsCase{"ActiveBlanksAround", General("WebServerActive =  1  \r\n"),
                     {.active = true}},
        SettingsCase{"LowerCaseSectionAndKeys",
                     "[general]\nwebserveractive=1\nurlbase=http://lower\n",
                     {.active = true, .url = "http://lower"}},
        SettingsCase{"OtherSection", "[Other]\r\nWebServerActive=1\r\nURLBase=http://o\r\n", {}},
        SettingsCase{"OtherSectionAfterGeneral",
                     General("URLBase=http://g\r\n") + "[Other]\r\nWebServerActive=1\r\n",
                     {.url = "http://g"}},
        SettingsCase{"Port8080", General("ProxyPorta=8080\r\n"), {.proxyPort = 8080}},
        SettingsCase{"PortAbc", General("ProxyPorta=abc\r\n"), {}},
        SettingsCase{"PortEmpty", General("ProxyPorta=\r\n"), {}},
        SettingsCase{"PortHex", General("ProxyPorta=0x1F90\r\n"), {.proxyPort = 8080}},
        SettingsCase{"DoubleQuotedValue", General("URLBase=\"http://quoted\"\r\n"),
                     {.url = "http://quoted"}},
        SettingsCase{"SingleQuotedValue", General("ProxyHost='p h'\r\n"), {.proxyHost = "p h"}},
        SettingsCase{"UrlKeyMissingEmptiesTheStoredOne", General("WebServerActive=1\r\n"),
                     {.active = true}},
        SettingsCase{"UseRegPropsFalseReadsNoFile", kAllKeys, StoredValues(), false},
        SettingsCase{"UseRegPropsFalseWithoutFile", std::nullopt, StoredValues(), false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST(SettingsFile, TheShippedModuleReadsTheFixedPath) {
  SetSettingsPathForTests("");
  EXPECT_EQ(SettingsFilePath(), "C:\\XIR\\Bin\\XIR.ini");
  EXPECT_EQ(LoadResString(rsSectionGeneral), "General");
  EXPECT_EQ(LoadResString(rsLoginRefused), "Não foi possível conectar. Usuário/Senha inválidos");
  // Nothing is there on this machine: direct mode, whatever was stored.
  TVornIBDatabase db;
  db.VornMultiTierProps().Active = true;
  db.VornMultiTierProps().URL = "http://stored";
  db.LoadRegProps();
  EXPECT_FALSE(db.VornMultiTierProps().Active);
  EXPECT_EQ(db.VornMultiTierProps().URL, "");
}

TEST(SettingsFile, ModeIsFixedAnewAtEveryConnect) {
  HeadlessUi ui;
  SettingsFile file;
  TVornIBDatabase db;  // AlwaysConnected false: no login is sent
  db.SetDatabaseName("127.0.0.1/1:/nowhere.fdb");
  file.MultiTier("http://127.0.0.1:1");
  db.SetConnected(true);
  EXPECT_TRUE(db.VornMultiTierProps().Active);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.VornMultiTierProps().URL, "http://127.0.0.1:1");

  // Connected in multi-tier mode: a further connect reads nothing.
  file.Direct();
  db.SetConnected(true);
  EXPECT_TRUE(db.VornMultiTierProps().Active);

  db.SetConnected(false);
  EXPECT_FALSE(db.Connected());
  file.MultiTier("http://127.0.0.1:2");
  db.SetConnected(true);
  EXPECT_EQ(db.VornMultiTierProps().URL, "http://127.0.0.1:2");
  db.SetConnected(false);

  // Now direct: the platform's attach runs and fails on the bad address.
  file.Direct();
  EXPECT_THROW(db.SetConnected(true), EIBError);
  EXPECT_FALSE(db.VornMultiTierProps().Active);
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(ui.Boxes().empty());
}

// One connect reads the file once for its eight keys (the kernel counts
// the opens), however large the file claims to be.
TEST(SettingsFile, OneReadingOpensTheFileOnce) {
  SettingsFile file;
  file.Write(kAllKeys);
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, file.Path().c_str(), IN_OPEN), 0);
  TVornIBDatabase db;
  db.LoadRegProps();
  EXPECT_TRUE(db.VornMultiTierProps().Active);
  int opens = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opens;
  close(fd);
  EXPECT_EQ(opens, 1);
}

TEST(SettingsFile, WritingThePropertyCopiesEverySetting) {
  TVornIBDatabase db;
  TVornMultiTierProps* own = &db.VornMultiTierProps();
  TVornMultiTierProps p;
  StoreWindowValues(p);
  db.SetVornMultiTierProps(p);
  EXPECT_EQ(&db.VornMultiTierProps(), own);  // still its own object
  EXPECT_EQ(own->URL, "http://stored");
  EXPECT_EQ(own->ProxyPort, 3128);
  EXPECT_EQ(own->WebServer, "ws.dll");
  EXPECT_TRUE(own->Compressed);
}

TEST(SettingsFile, ConstructorValues) {
  TVornMultiTierProps p;
  EXPECT_FALSE(p.Active);
  EXPECT_EQ(p.URL, "");
  EXPECT_EQ(p.WebServer, "ixirwebserver.dll");
  EXPECT_EQ(p.AltWebServer, "xirwebserver.exe");
  EXPECT_EQ(p.ProxyHost, "");
  EXPECT_EQ(p.ProxyPass, "");
  EXPECT_EQ(p.ProxyPort, 0);
  EXPECT_EQ(p.ProxyUser, "");
  EXPECT_FALSE(p.UseProxy);
  EXPECT_FALSE(p.ShowWait);
  EXPECT_FALSE(p.Compressed);
  TVornIBDatabase db;
  EXPECT_TRUE(db.UseRegProps());
  EXPECT_FALSE(db.AlwaysConnected());
  EXPECT_FALSE(db.Connected());
}

}  // namespace
}  // namespace carvina
