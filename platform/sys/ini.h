// The read side of a Windows INI file, as the settings file is read.
// TIniFile reads the file at each call, so a change takes effect at the
// next read; TMemIniFile reads it once, for a reader that asks several keys.
#pragma once

#include <cstdint>
#include <string>

namespace carvina {

// A settings file is a few hundred bytes: one larger than this is no
// settings file (a device, a log written to the wrong name) and reads as
// empty, as an unreadable file does, instead of holding or filling memory.
inline constexpr std::uint64_t kIniMaxBytes = 64 * 1024;

// The file's contents as Windows-1252 text: a file that begins with the
// UTF-8 or a UTF-16 byte-order mark (little- or big-endian, what Notepad's
// "Unicode" and PowerShell write) is converted, characters that 1252
// cannot hold becoming '?'; a file without one is taken as 1252. Empty
// for a missing, unreadable or oversized file.
std::string ReadIniText(const std::string& path);

// The same conversion for contents already read.
std::string IniBytesToCp1252(const std::string& bytes);

class TIniFile {
 public:
  // Only keeps the path; a missing or unreadable file reads as empty.
  explicit TIniFile(std::string path) : path_(std::move(path)) {}
  const std::string& FileName() const { return path_; }

  // Sections and keys are found without regard to letter case. The value is
  // trimmed, loses one pair of enclosing double or single quotes, and is cut
  // to 2047 characters.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value as an integer (see TryStrToInt); anything else gives def.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // The value read as an integer with def as 0 or 1; 0 is false.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // The value as ReadString finds it in the given file contents; false when
  // the section or key is not there.
  static bool FindValue(const std::string& contents, const std::string& section,
                        const std::string& key, std::string& value);

  // The readers over contents already converted (see ReadIniText).
  static std::string StringIn(const std::string& contents, const std::string& section,
                              const std::string& key, const std::string& def);
  static int32_t IntegerIn(const std::string& contents, const std::string& section,
                           const std::string& key, int32_t def);
  static bool BoolIn(const std::string& contents, const std::string& section,
                     const std::string& key, bool def);

 private:
  std::string path_;
};

// The file read once, at construction, with the rules of TIniFile.
class TMemIniFile {
 public:
  explicit TMemIniFile(const std::string& path) : contents_(ReadIniText(path)) {}

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const {
    return TIniFile::StringIn(contents_, section, key, def);
  }
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    return TIniFile::IntegerIn(contents_, section, key, def);
  }
  bool ReadBool(const std::string& section, const std::string& key, bool def) const {
    return TIniFile::BoolIn(contents_, section, key, def);
  }

 private:
  std::string contents_;
};

}  // namespace carvina
