#ifdef _WIN32

#include "platform/sys/dynlib.h"

#include <windows.h>

#include "platform/sys/cp1252.h"

namespace carvina {

namespace {

// A plug-in must never make the OS show "library not found" boxes to the
// user of the host program; the previous mode is restored afterwards.
class ErrorModeGuard {
 public:
  ErrorModeGuard() : old_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~ErrorModeGuard() { SetErrorMode(old_); }
  ErrorModeGuard(const ErrorModeGuard&) = delete;
  ErrorModeGuard& operator=(const ErrorModeGuard&) = delete;

 private:
  UINT old_;
};

}  // namespace

std::unique_ptr<TDynLib> TDynLib::TryLoad(const std::string& name) {
  std::wstring wname = Cp1252ToUtf16(name);
  HMODULE h;
  {
    ErrorModeGuard guard;
    h = LoadLibraryW(wname.c_str());
  }
  if (!h) return nullptr;
  return std::unique_ptr<TDynLib>(new TDynLib(reinterpret_cast<void*>(h)));
}

void* TDynLib::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

TDynLib::~TDynLib() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace carvina

#endif
