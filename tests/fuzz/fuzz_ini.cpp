// The settings file: arbitrary bytes as the file, read with the module's
// eight keys of section "General" (and a section and key taken from the
// input), through the file readers and through FindValue on the contents
// (converted as the readers convert a file with a byte-order mark).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/sys/convert.h"
#include "platform/sys/ini.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

const char* const kKeys[] = {"WebServerActive", "WebServerShowWait", "URLBase", "ProxyEnabled",
                             "ProxyHost", "ProxyPorta", "ProxyUsuario", "ProxySenha"};

const std::string& TempPath() {
  static const std::string path = [] {
    std::string p = "/tmp/carvina-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    std::atexit([] { std::remove(TempPath().c_str()); });
    return p;
  }();
  return path;
}

bool IsShortDecimal(const std::string& v) {
  size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
  if (i == v.size() || v.size() - i > 9) return false;
  for (size_t k = i; k < v.size(); ++k)
    if (v[k] < '0' || v[k] > '9') return false;
  return true;
}

void CheckKey(const TIniFile& ini, const std::string& contents, const std::string& section,
              const std::string& key) {
  std::string found;
  bool has = TIniFile::FindValue(contents, section, key, found);
  const std::string def = "\x7f<none>";
  std::string s = ini.ReadString(section, key, def);
  FUZZ_CHECK(s == (has ? found : def), "file and contents disagree on " + key + ": " + Show(s) +
                                           " vs " + (has ? Show(found) : std::string("missing")));
  if (has) {
    FUZZ_CHECK(found.size() <= 2047, "value of " + std::to_string(found.size()) + " characters");
    FUZZ_CHECK(found.find_first_of("\r\n") == std::string::npos, "value spans lines: " + Show(found));
  }

  // Letter case of section and key names does not matter.
  std::string lower, upper;
  bool hasLower = TIniFile::FindValue(contents, LowerCaseAscii(section), LowerCaseAscii(key), lower);
  bool hasUpper = TIniFile::FindValue(contents, UpperCaseAscii(section), UpperCaseAscii(key), upper);
  FUZZ_CHECK(hasLower == has && hasUpper == has, "letter case of the names changes the lookup of " + key);
  if (has) FUZZ_CHECK(lower == found && upper == found, "letter case changes the value of " + key);

  // Integers: a value that reads gives the same number whatever the default.
  int32_t a = ini.ReadInteger(section, key, 0x5A5A5A5A);
  int32_t b = ini.ReadInteger(section, key, -7);
  if (a != b) FUZZ_CHECK(a == 0x5A5A5A5A && b == -7, "ReadInteger mixes value and default for " + key);
  int32_t parsed = 0;
  bool reads = has && TryStrToInt(found, parsed);
  if (reads) FUZZ_CHECK(a == parsed && b == parsed, "ReadInteger differs from TryStrToInt of " + Show(found));
  else FUZZ_CHECK(a == 0x5A5A5A5A && b == -7, "ReadInteger read " + (has ? Show(found) : "a missing key"));
  if (has && IsShortDecimal(found))
    FUZZ_CHECK(reads && parsed == std::stoi(found), "decimal " + Show(found) + " not read as such");

  // Booleans are integers with the default 0 or 1.
  FUZZ_CHECK(ini.ReadBool(section, key, false) == (ini.ReadInteger(section, key, 0) != 0),
             "ReadBool(false) of " + key);
  FUZZ_CHECK(ini.ReadBool(section, key, true) == (ini.ReadInteger(section, key, 1) != 0),
             "ReadBool(true) of " + key);
}

void Run(std::string_view input) {
  // contents [\x01 section \x01 key]
  std::string_view rest = input;
  std::string contents(fuzz::NextPart(rest));
  std::string section(fuzz::NextPart(rest));
  std::string key(fuzz::NextPart(rest));
  {
    std::ofstream f(TempPath(), std::ios::binary | std::ios::trunc);
    f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  // The file's text as the reader sees it: converted from UTF-8 or UTF-16
  // when it has a byte-order mark, empty when it is too large.
  const std::string text = contents.size() > kIniMaxBytes ? std::string() : IniBytesToCp1252(contents);
  TIniFile ini(TempPath());
  for (const char* k : kKeys) CheckKey(ini, text, "General", k);
  if (!section.empty() || !key.empty()) CheckKey(ini, text, section, key);
  // Read once or at each call, the same values.
  TMemIniFile once(TempPath());
  for (const char* k : kKeys)
    FUZZ_CHECK(once.ReadString("General", k, "\x7f") == ini.ReadString("General", k, "\x7f"),
               std::string("read once and read each time disagree on ") + k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
