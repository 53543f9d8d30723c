// The six exports of Carvina.dll.
//
// The host calls them in the Borland register convention of its toolchain:
// the first three arguments in EAX, EDX and ECX, further ones pushed in
// declaration order (so the last lies next to the return address), the
// callee removes its stack arguments, an integer result comes back in EAX.
// GCC cannot produce that convention, so each export is a small assembly
// thunk that moves the arguments into an ordinary cdecl call of the C++
// implementation below; Carvina.def names the thunks as the exports.
//
// EBX, ESI, EDI and EBP are preserved by both conventions; EAX, ECX and EDX
// are scratch in both. The thunks realign the stack to 16 bytes because the
// host only promises 4.
#ifdef _WIN32

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "module/module.h"
#include "platform/sys/cp1252.h"
#include "platform/ui/entry_guard.h"

extern "C" {
std::int32_t CarvinaCategoryIcon() __asm__("carvina_impl_CategoryIcon");
std::int32_t CarvinaSelectIcon() __asm__("carvina_impl_SelectIcon");
void CarvinaCategory(BSTR* result) __asm__("carvina_impl_Category");
void CarvinaDescription(BSTR* result) __asm__("carvina_impl_Description");
void CarvinaNewPosition() __asm__("carvina_impl_NewPosition");
void CarvinaCallProc(const char* caption, HWND parent, std::int32_t moduleId, std::int32_t unused4,
                     const char* database, const char* user, const char* password,
                     const char* unused8) __asm__("carvina_impl_CallProc");
}

__asm__(R"(
    .text

# No arguments; the result (if any) stays in EAX.
    .macro REGISTER_EXPORT0 name
    .globl _carvina_export_\name
    .def _carvina_export_\name; .scl 2; .type 32; .endef
_carvina_export_\name:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    call carvina_impl_\name
    movl %ebp, %esp
    popl %ebp
    ret
    .endm

# One argument, in EAX.
    .macro REGISTER_EXPORT1 name
    .globl _carvina_export_\name
    .def _carvina_export_\name; .scl 2; .type 32; .endef
_carvina_export_\name:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl $16, %esp
    movl %eax, (%esp)
    call carvina_impl_\name
    movl %ebp, %esp
    popl %ebp
    ret
    .endm

    REGISTER_EXPORT0 CategoryIcon
    REGISTER_EXPORT0 SelectIcon
    REGISTER_EXPORT1 Category
    REGISTER_EXPORT1 Description
    REGISTER_EXPORT0 NewPosition

# CallProc: caption EAX, parent EDX, module number ECX; arguments 4 to 8 on
# the stack, the 8th nearest the return address: after the frame push,
# 8(%ebp) is argument 8 and 24(%ebp) argument 4. Removes its 20 bytes.
    .globl _carvina_export_CallProc
    .def _carvina_export_CallProc; .scl 2; .type 32; .endef
_carvina_export_CallProc:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl $32, %esp
    movl %eax, 0(%esp)
    movl %edx, 4(%esp)
    movl %ecx, 8(%esp)
    movl 24(%ebp), %eax
    movl %eax, 12(%esp)
    movl 20(%ebp), %eax
    movl %eax, 16(%esp)
    movl 16(%ebp), %eax
    movl %eax, 20(%esp)
    movl 12(%ebp), %eax
    movl %eax, 24(%esp)
    movl 8(%ebp), %eax
    movl %eax, 28(%esp)
    call carvina_impl_CallProc
    movl %ebp, %esp
    popl %ebp
    ret $20
)");

namespace carvina {

namespace {

// The host's counted string: null for empty, else the length in the four
// bytes before the first character. Read only; the host owns it.
std::string HostText(const char* p) {
  if (!p) return {};
  std::int32_t length;
  std::memcpy(&length, p - 4, sizeof length);
  if (length <= 0) return {};
  return std::string(p, static_cast<std::size_t>(length));
}

void SetResultText(BSTR* result, const char* text) {
  if (!result) return;
  Utf16String wide = Cp1252ToUtf16(text);
  SysReAllocStringLen(result, wide.data(), static_cast<UINT>(wide.size()));
}

void ShowNotice(const std::string& text, WindowHandle owner) {
  Utf16String body = Cp1252ToUtf16(text);
  Utf16String title = Cp1252ToUtf16("Informação");
  // A parent that is not a window would make the box fail to appear.
  HWND ownerWindow = IsWindow(static_cast<HWND>(owner)) ? static_cast<HWND>(owner) : nullptr;
  // The box's loop runs the host's window procedures.
  TLeaveGuard leave;
  MessageBoxW(ownerWindow, body.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

}  // namespace carvina

using namespace carvina;

// Each export is an entry into the module (entry_guard.h): our control
// words inside, the host's on the way out, and nothing thrown gets out.

std::int32_t CarvinaCategoryIcon() {
  TEntryGuard guard;
  return 8;
}

std::int32_t CarvinaSelectIcon() {
  TEntryGuard guard;
  return 18;
}

void CarvinaCategory(BSTR* result) {
  RunEntry(nullptr, [&] { SetResultText(result, "Relatórios"); });
}

void CarvinaDescription(BSTR* result) {
  RunEntry(nullptr, [&] { SetResultText(result, "Clientes Por Cidade"); });
}

void CarvinaNewPosition() {
  RunEntry(nullptr, [] {
    HWND window = static_cast<HWND>(ModuleWindow);
    if (!window || !IsWindow(window)) return;
    // Hidden first: a window that is already maximized and visible would not
    // be sized to its parent again.
    ShowWindow(window, SW_HIDE);
    ShowWindow(window, SW_SHOWMAXIMIZED);
  });
}

void CarvinaCallProc(const char* caption, HWND parent, std::int32_t moduleId, std::int32_t,
                     const char* database, const char* user, const char* password, const char*) {
  RunEntry(nullptr, [&] {
    TStartupArgs args;
    args.caption = HostText(caption);
    args.parent = parent;
    args.moduleId = moduleId;
    args.database = HostText(database);
    args.user = HostText(user);
    args.password = HostText(password);
    TStartupServices services;
    services.createWindow = [](WindowHandle p) { return CreateModuleMainWindow(p); };
    services.notifyHostOpened = [] { NotifyHostOpened(); };
    services.notifyHostClosed = [] { NotifyHostClosed(); };
    services.showNotice = ShowNotice;
    RunStartupSequence(args, services);
  });
}

#endif
