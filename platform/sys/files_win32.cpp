#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/sys/cp1252.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"

namespace carvina {

namespace {

std::string SysMessage(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  return Utf16ToCp1252(w);
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  bool Close() {
    if (!Valid()) return true;
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace

namespace {

// Reads at most limit bytes; false when there was more.
bool ReadLimited(const std::string& path, std::uint64_t limit, std::string& result) {
  Handle f(CreateFileW(Cp1252ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.Valid())
    throw EFOpenError("Não é possível abrir o arquivo \"" + path + "\". " +
                      SysMessage(GetLastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD k = 0;
    if (!::ReadFile(f.Get(), buf, sizeof buf, &k, nullptr))
      throw EFOpenError("Não é possível ler o arquivo \"" + path + "\". " +
                        SysMessage(GetLastError()));
    if (k == 0) break;
    if (out.size() + k > limit) return false;
    out.append(buf, k);
  }
  result = std::move(out);
  return true;
}

}  // namespace

bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& out) {
  return ReadLimited(path, maxBytes, out);
}

TAppendFile::TAppendFile(const std::filesystem::path& path) : handle_(INVALID_HANDLE_VALUE), path_(path) {
  // Append access: every write goes to the end of the file. Read access as
  // well where the folder allows it, for the byte-range lock of Append.
  // CREATE_NEW first tells whether this open made the file (OPEN_ALWAYS
  // does not tell reliably everywhere when several processes race).
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction in the log's
  // place is opened itself, not what it names, and refused below.
  auto open = [&](DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access | SYNCHRONIZE, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE h = INVALID_HANDLE_VALUE;
  bool created = false;
  const DWORD accesses[] = {FILE_APPEND_DATA | FILE_READ_DATA, FILE_APPEND_DATA};
  for (DWORD access : accesses) {
    h = open(access, CREATE_NEW);
    created = h != INVALID_HANDLE_VALUE;
    if (!created && GetLastError() == ERROR_FILE_EXISTS) h = open(access, OPEN_EXISTING);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return;
  }
  handle_ = h;
  fresh_ = created;
  // Made by another writer a moment ago: its first block is on its way.
  for (int i = 0; !created && size.QuadPart == 0 && i < 20; ++i) {
    Sleep(10);
    if (!GetFileSizeEx(h, &size)) break;
  }
  if (!created && size.QuadPart == 0) fresh_ = true;
}

TAppendFile::~TAppendFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool TAppendFile::Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

bool TAppendFile::Append(const std::string& bytes) {
  if (handle_ == INVALID_HANDLE_VALUE || bytes.size() > MAXDWORD) return false;
  // Not every file system puts an append in place as one piece (a network
  // share, Wine's emulation): the writers of the log take turns through an
  // exclusive lock on one byte far beyond any end the log reaches, which
  // keeps no one from reading or appending. A holder that never lets go
  // costs at most a second; the block is then written all the same.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFF;
  bool locked = false;
  for (int i = 0; i < 100; ++i) {
    locked = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (locked || GetLastError() != ERROR_LOCK_VIOLATION) break;
    Sleep(10);
  }
  // Taking turns also lets a block cut short (a full disk) be cut off again
  // before anyone else appends: the end before the write is where it goes.
  LARGE_INTEGER before{};
  const bool known = locked && GetFileSizeEx(handle_, &before);
  DWORD k = 0;
  const bool ok = WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &k, nullptr) &&
                  k == bytes.size();
  if (!ok && known) {
    LARGE_INTEGER after{};
    if (GetFileSizeEx(handle_, &after) && after.QuadPart > before.QuadPart) {
      // The append-only handle cannot shorten the file: a second one can.
      HANDLE w = CreateFileW(path_.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (w != INVALID_HANDLE_VALUE) {
        FILE_END_OF_FILE_INFO eof{};
        eof.EndOfFile = before;
        SetFileInformationByHandle(w, FileEndOfFileInfo, &eof, sizeof eof);
        CloseHandle(w);
      }
    }
  }
  if (locked) UnlockFileEx(handle_, 0, 1, 0, &at);
  return ok;
}

namespace {

// The file a save replaces: an existing file's final name, a symbolic link
// or junction on the way followed, so the link stays a link. Empty when
// nothing is there yet.
std::wstring ExistingTarget(const std::wstring& path) {
  Handle f(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.Valid()) return {};
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(f.Get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return path;
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n + 1);
  }
}

}  // namespace

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  const std::wstring given = Cp1252ToUtf16(path);
  const std::wstring existing = ExistingTarget(given);
  const std::wstring target = existing.empty() ? given : existing;
  std::wstring tmp = target + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount());
  Handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.Valid())
    throw EFCreateError("Não é possível criar o arquivo \"" + path + "\". " +
                        SysMessage(GetLastError()));
  DWORD err = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD k = 0;
    if (!WriteFile(f.Get(), bytes.data() + done, chunk, &k, nullptr)) {
      err = GetLastError();
      break;
    }
    done += k;
  }
  if (!err && !FlushFileBuffers(f.Get())) err = GetLastError();
  if (!f.Close() && !err) err = GetLastError();
  // An existing file is replaced by the system's call that keeps its
  // attributes, its permissions and its other metadata; a new one is moved
  // into place.
  const DWORD kept = existing.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(target.c_str());
  if (!err) {
    const BOOL moved = existing.empty()
                           ? MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                           : ReplaceFileW(target.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                          nullptr, nullptr);
    if (!moved) err = GetLastError();
  }
  // Not every implementation of the call carries the attributes over
  // (Wine's does not): what the old file had, the new one gets.
  const DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (!err && kept != INVALID_FILE_ATTRIBUTES) {
    const DWORD now = GetFileAttributesW(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & carried) != (kept & carried))
      SetFileAttributesW(target.c_str(), (now & ~carried & ~FILE_ATTRIBUTE_NORMAL) | (kept & carried));
  }
  if (err) {
    DeleteFileW(tmp.c_str());
    throw EInOutError("Erro de E/S ao gravar o arquivo \"" + path + "\". " + SysMessage(err));
  }
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Cp1252ToUtf16(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ExtractFilePath(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

namespace {
std::wstring ExecutablePathW() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}
}  // namespace

std::string ExecutablePath() {
  std::wstring path = ExecutablePathW();
  return path.empty() ? std::string() : Utf16ToCp1252(path);
}

std::filesystem::path ExecutableFolder() {
  std::wstring path = ExecutablePathW();
  if (path.empty()) return {};
  return std::filesystem::path(path).parent_path();
}

}  // namespace carvina

#endif
