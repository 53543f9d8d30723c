// How another process finds a control's window by its component name
// (end-to-end tests drive the real DLL from outside), with no window of its
// own for the purpose: every control's window carries its name as a window
// property, readable with plain Win32 calls from any process.
//
//  1. The property kControlNameProperty ("CarvinaName") of the control's
//     window holds a global atom of the component name ("Edit1"). From
//     outside: a = GlobalFindAtomW(L"Edit1") (0: no window of that name
//     exists); then EnumChildWindows over the host window, and the control
//     is the child with GetPropW(child, kControlNameProperty) == a. Atoms
//     compare without regard to case, as component names do. The window
//     holds one reference on its atom while it has the name, and gives it
//     back when renamed or destroyed. This mark is authoritative.
//  2. The control's own id (GWLP_ID, GetDlgCtrlID) is ControlIdForName of
//     its name, so GetDlgItem(parent, ControlIdForName("Edit1")) finds it
//     when no other control of the form hashes to the same id (then the
//     later one takes the next free id and only the property tells them apart).
//
// The windows of our own classes: "CarvinaForm" (forms), "CarvinaPanel"
// (panels, tab sheets, group boxes), "CarvinaGrid" (data grids),
// "CarvinaSpeedButton", "CarvinaWait" (the wait window, caption
// "Aguarde..."). The others are the system's: "Edit", "Button", "Static",
// "ListBox", "ComboBox", "SysTabControl32", "msctls_updown32".
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/convert.h"

namespace carvina {

inline constexpr const wchar_t* kControlNameProperty = L"CarvinaName";
inline constexpr int kFirstControlId = 0x1000;
inline constexpr int kLastControlId = 0x7FEF;

// FNV-1a over the name with ASCII letters in capitals (component names
// compare without regard to case), folded into kFirstControlId..kLastControlId.
constexpr int ControlIdForName(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) {
    h = (h ^ static_cast<unsigned char>(UpperAscii(*p))) * 16777619u;
  }
  return kFirstControlId + static_cast<int>(h % (kLastControlId - kFirstControlId + 1));
}
inline int ControlIdForName(const std::string& name) { return ControlIdForName(name.c_str()); }

}  // namespace carvina
