// Whole-file reads and writes and the paths the module needs. Paths are
// Windows-1252 text; the Windows side converts them for the W functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace carvina {

// A log file opened for appending: every Append is one write at the end of
// the file, so blocks that several processes write at once never tear or
// overwrite one another.
class TAppendFile {
 public:
  // Opens the file, creating it when missing. Anything that is no regular
  // file (a FIFO, a device, a folder, a symbolic link or another reparse
  // point in its place) is refused without waiting on it or following it,
  // as is a file that cannot be opened: the result is then not Valid().
  explicit TAppendFile(const std::filesystem::path& path);
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  bool Valid() const;
  // True when nothing has been written into the file yet: this open made
  // it, or it is empty and whoever made it wrote nothing within a moment.
  bool Fresh() const { return fresh_; }
  // One write of all the bytes; false when the system took fewer (a full
  // disk, a file-size limit) or refused. A short write is not continued,
  // so no other process's block can land inside this one, and the part
  // that went in is cut off again: the bytes land whole or not at all.
  bool Append(const std::string& bytes);

 private:
#ifdef _WIN32
  void* handle_;
  std::filesystem::path path_;
#else
  int fd_;
#endif
  bool fresh_ = false;
};

// A file that may be at most maxBytes long, as bytes: reads no more than
// that and one byte, so an endless file (a device, a FIFO) stops there.
// Returns false, with out left alone, when the file is longer.
// EFOpenError when it cannot be opened or read.
bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& out);
// The whole file as bytes. EFOpenError when it cannot be opened or read.
inline std::string ReadFile(const std::string& path) {
  std::string out;
  ReadFileUpTo(path, UINT64_MAX, out);
  return out;
}
// Writes to a temporary file in the same folder and puts it in place of the
// target only once it is complete, so a failure leaves the old file as it
// was. A symbolic link is written through to the file it names (the link
// stays); a replaced file keeps its permissions (on Windows its attributes
// and ACLs too, through ReplaceFileW). EFCreateError when the temporary
// file cannot be created, EInOutError when writing or replacing fails.
void WriteFileAtomic(const std::string& path, const std::string& bytes);
// True for an existing file (not a folder).
bool FileExists(const std::string& path);
// The folder part with its trailing separator ("\" "/" or ":" ends it);
// empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The full path of the process's executable (the host program when the
// module runs as a plug-in).
std::string ExecutablePath();
// The folder of that executable as the system names it (no conversion to
// Windows-1252, so every name can be opened); empty when it cannot be told.
std::filesystem::path ExecutableFolder();

}  // namespace carvina
