#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/sys/errors.h"
#include "platform/sys/files.h"

namespace carvina {

namespace {

std::string SysMessage(int err) { return std::strerror(err); }

// Reads at most limit bytes; false when there was more.
bool ReadLimited(const std::string& path, std::uint64_t limit, std::string& result) {
  // O_NONBLOCK: a FIFO nobody writes to opens at once (and reads as empty)
  // instead of holding the caller; reads block again after the open, so a
  // pipe that has a writer is read to its end.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw EFOpenError("Não é possível abrir o arquivo \"" + path + "\". " + SysMessage(errno));
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EFOpenError("Não é possível ler o arquivo \"" + path + "\". " + SysMessage(err));
    }
    if (k == 0) break;
    if (out.size() + static_cast<size_t>(k) > limit) {
      ::close(fd);
      return false;
    }
    out.append(buf, static_cast<size_t>(k));
  }
  ::close(fd);
  result = std::move(out);
  return true;
}

}  // namespace

bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& out) {
  return ReadLimited(path, maxBytes, out);
}

TAppendFile::TAppendFile(const std::filesystem::path& path) : fd_(-1) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of holding
  // the caller; O_EXCL first tells whether this open made the file.
  // O_NOFOLLOW (and O_EXCL, which never follows): a symbolic link put in
  // the log's place is not written through to whatever it names.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = ::open(path.c_str(), flags);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  fresh_ = created;
  // Made by another writer a moment ago: its first block is on its way, so
  // wait for it briefly rather than start the file a second time.
  for (int i = 0; !created && st.st_size == 0 && i < 20; ++i) {
    ::usleep(10000);
    if (::fstat(fd, &st) != 0) break;
  }
  if (!created && st.st_size == 0) fresh_ = true;
}

TAppendFile::~TAppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TAppendFile::Valid() const { return fd_ >= 0; }

bool TAppendFile::Append(const std::string& bytes) {
  if (fd_ < 0) return false;
  // The writers take turns through a lock on the file, so that a block cut
  // short (a full disk, a file-size limit) can be taken back before anyone
  // else appends. A holder that never lets go costs at most a second; the
  // block is then written all the same, without taking it back.
  bool locked = false;
  for (int i = 0; i < 100; ++i) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      locked = true;
      break;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    ::usleep(10000);
  }
  ssize_t k;
  do {
    k = ::write(fd_, bytes.data(), bytes.size());
  } while (k < 0 && errno == EINTR);
  const bool whole = k == static_cast<ssize_t>(bytes.size());
  if (!whole && k > 0 && locked) {
    // Appended at the end: the part written ends where the offset is now.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= k) (void)!::ftruncate(fd_, end - k);
  }
  if (locked) ::flock(fd_, LOCK_UN);
  return whole;
}

namespace {

// Where a save really goes: a symbolic link (or a chain of them) is
// followed to the file it names, so the save replaces that file and the
// link stays a link. A link that names nothing yet makes that file.
std::string SaveTarget(const std::string& path) {
  std::filesystem::path p = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p.string();
}

}  // namespace

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  const std::string target = SaveTarget(path);
  std::string tmpl = target + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    throw EFCreateError("Não é possível criar o arquivo \"" + path + "\". " + SysMessage(errno));
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(k);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  // mkstemp makes the file private: a replaced file keeps its permissions,
  // a new one gets the usual ones.
  if (!err) {
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      ::fchmod(fd, old.st_mode & 07777);
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
  }
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmpl.c_str());
    throw EInOutError("Erro de E/S ao gravar o arquivo \"" + path + "\". " + SysMessage(err));
  }
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExtractFilePath(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace carvina

#endif
