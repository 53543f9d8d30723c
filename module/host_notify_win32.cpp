#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <string>

#include "module/module.h"
#include "platform/ui/entry_guard.h"

// Calls a one-argument function of the host's toolchain: the Borland
// register convention passes it in EAX, and the callee keeps EBX, ESI, EDI
// and EBP as cdecl does, so only the argument needs moving.
extern "C" void CarvinaCallRegister1(void* fn, std::int32_t arg) __asm__("carvina_call_register1");
__asm__(R"(
    .text
    .globl carvina_call_register1
    .def carvina_call_register1; .scl 2; .type 32; .endef
carvina_call_register1:
    movl 8(%esp), %eax
    movl 4(%esp), %ecx
    call *%ecx
    ret
)");

namespace carvina {

namespace {

void CallHost(const char* exportName) noexcept {
  try {
    std::string path(MAX_PATH, '\0');
    for (;;) {
      DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return;
      if (n < path.size()) {
        path.resize(n);
        break;
      }
      path.resize(path.size() * 2);
    }
    // The host's own module: already loaded, so this only counts it once more.
    HMODULE host = LoadLibraryA(path.c_str());
    if (!host) return;
    if (FARPROC fn = GetProcAddress(host, exportName)) {
      // The host's code, with the host's control words.
      TLeaveGuard leave;
      CarvinaCallRegister1(reinterpret_cast<void*>(fn), ModuleId);
    }
    FreeLibrary(host);
  } catch (...) {
  }
}

}  // namespace

void NotifyHostOpened() noexcept { CallHost("SetLibOpen"); }
void NotifyHostClosed() noexcept { CallHost("ResetLibOpen"); }

}  // namespace carvina

#endif
