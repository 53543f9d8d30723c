#include "module/error_log.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace carvina {

namespace {

THostFolderProvider gFolderProvider = nullptr;

std::filesystem::path ExecutableFolder() {
#ifdef _WIN32
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return std::filesystem::path(buf).parent_path();
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
#endif
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenLog(const std::filesystem::path& path, bool append) {
#ifdef _WIN32
  return File(_wfopen(path.c_str(), append ? L"ab" : L"wb"));
#else
  return File(std::fopen(path.c_str(), append ? "ab" : "wb"));
#endif
}

// One line with its CR LF; false when the write failed.
bool WriteLine(std::FILE* f, const std::string& text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
  return std::fwrite("\r\n", 1, 2, f) == 2;
}

}  // namespace

THostFolderProvider SetHostFolderProvider(THostFolderProvider provider) {
  THostFolderProvider old = gFolderProvider;
  gFolderProvider = provider;
  return old;
}

std::filesystem::path HostExecutableFolder() {
  return gFolderProvider ? gFolderProvider() : ExecutableFolder();
}

void WriteErrorLog(const std::string& message, const std::string& className,
                   const std::string& caption, const std::string& focusName) noexcept {
  try {
    std::filesystem::path folder = HostExecutableFolder();
    if (folder.empty()) return;
    std::filesystem::path path = folder / kErrorLogName;
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);
    if (ec) return;
    File f = OpenLog(path, exists);
    if (!f) return;
    if (exists) {
      if (!WriteLine(f.get(), "") || !WriteLine(f.get(), std::string(62, '-')) ||
          !WriteLine(f.get(), ""))
        return;
    } else {
      if (!WriteLine(f.get(), std::string(62, '=')) || !WriteLine(f.get(), "")) return;
    }
    // Values go in as they stand: a '%' in a message is just a character.
    const std::string lines[] = {
        "DATA/HORA............: " + DateTimeToStr(Now()),
        "Tipo de Erro.........: " + className,
        "Descrição............: " + message,
        "Objeto com foco......: " + focusName,
        "Módulo...............: " + caption,
        "",
    };
    for (const std::string& line : lines)
      if (!WriteLine(f.get(), line)) return;
    // A failure to flush on close is the last write failing: nothing to do.
  } catch (...) {
  }
}

std::string AppExceptionText(const std::string& message) {
  return message + "\r\r" + kAdministratorHint;
}

}  // namespace carvina
