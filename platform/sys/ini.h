// The read side of a Windows INI file, as the settings file is read: the
// file is read at each call, so a change takes effect at the next read.
#pragma once

#include <cstdint>
#include <string>

namespace carvina {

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

 private:
  std::string path_;
};

}  // namespace carvina
