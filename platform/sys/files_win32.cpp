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

std::string ReadFile(const std::string& path) {
  std::string out;
  ReadLimited(path, UINT64_MAX, out);
  return out;
}

bool ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, std::string& out) {
  return ReadLimited(path, maxBytes, out);
}

TAppendFile::TAppendFile(const std::filesystem::path& path) : handle_(INVALID_HANDLE_VALUE) {
  // Append access alone: the system puts every write at the end of the
  // file as one piece, whoever else writes to it meanwhile.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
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
  DWORD k = 0;
  return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &k, nullptr) &&
         k == bytes.size();
}

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  std::wstring target = Cp1252ToUtf16(path);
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
  if (!err && !MoveFileExW(tmp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err) {
    DeleteFileW(tmp.c_str());
    throw EInOutError("Erro de E/S ao gravar o arquivo \"" + path + "\". " + SysMessage(err));
  }
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesW(Cp1252ToUtf16(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return Utf16ToCp1252(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace carvina

#endif
