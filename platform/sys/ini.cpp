#include "platform/sys/ini.h"

#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"

namespace carvina {

namespace {

// The reader's buffer holds 2048 characters with the closing NUL.
constexpr size_t kMaxValue = 2047;

// Windows compares the names with the ANSI code page's letter case, so the
// accented capitals of 1252 match their small letters too.
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string Cut(std::string v) {
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

}  // namespace

bool TIniFile::FindValue(const std::string& contents, const std::string& section,
                         const std::string& key, std::string& value) {
  const std::string wantSection = Trim(section);
  const std::string wantKey = Trim(key);
  bool inSection = false;
  bool seenSection = false;
  size_t i = 0;
  const size_t n = contents.size();
  while (i < n) {
    size_t j = i;
    while (j < n && contents[j] != '\n' && contents[j] != '\r') ++j;
    std::string line = Trim(contents.substr(i, j - i));
    i = j;
    while (i < n && (contents[i] == '\n' || contents[i] == '\r')) ++i;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Only the first section of a name counts.
      if (inSection) return false;
      size_t close = line.find(']');
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos
                                                                          : close - 1));
      inSection = !seenSection && SameText(name, wantSection);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameText(Trim(line.substr(0, eq)), wantKey)) {
      value = Cut(Unquote(Trim(line.substr(eq + 1))));
      return true;
    }
  }
  return false;
}

std::string IniBytesToCp1252(const std::string& bytes) {
  auto starts = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return Utf8ToCp1252(bytes.substr(3));
  const bool le = starts("\xFF\xFE", 2);
  if (le || starts("\xFE\xFF", 2)) {
    Utf16String wide;
    wide.reserve(bytes.size() / 2);
    // An odd last byte is half a character: dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
      const unsigned hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
      wide.push_back(static_cast<Utf16String::value_type>(hi << 8 | lo));
    }
    return Utf16ToCp1252(wide);
  }
  return bytes;
}

std::string ReadIniText(const std::string& path) {
  std::string bytes;
  try {
    if (!ReadFileUpTo(path, kIniMaxBytes, bytes)) return {};
  } catch (const Exception&) {
    return {};  // a file that cannot be read counts as empty
  }
  return IniBytesToCp1252(bytes);
}

std::string TIniFile::StringIn(const std::string& contents, const std::string& section,
                               const std::string& key, const std::string& def) {
  std::string value;
  if (FindValue(contents, section, key, value)) return value;
  return Cut(def);
}

int32_t TIniFile::IntegerIn(const std::string& contents, const std::string& section,
                            const std::string& key, int32_t def) {
  return StrToIntDef(StringIn(contents, section, key, ""), def);
}

bool TIniFile::BoolIn(const std::string& contents, const std::string& section,
                      const std::string& key, bool def) {
  return IntegerIn(contents, section, key, def ? 1 : 0) != 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  return StringIn(ReadIniText(path_), section, key, def);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
  return IntegerIn(ReadIniText(path_), section, key, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return BoolIn(ReadIniText(path_), section, key, def);
}

}  // namespace carvina
