// How another process finds a control's window by its component name
// (end-to-end tests drive the real DLL from outside). Window properties
// cannot be read across processes, so every control's window carries two
// marks readable with plain Win32 calls:
//
//  1. A hidden child window of class "Static" whose control id is
//     kNameTagId and whose text is the component name ("Edit1"). From
//     outside: EnumChildWindows over the host window; for each child with
//     GetDlgCtrlID(child) == kNameTagId, GetWindowTextW gives the name and
//     GetParent(child) is the control's window. This mark is authoritative.
//  2. The control's own id (GWLP_ID, GetDlgCtrlID) is ControlIdForName of
//     its name, so GetDlgItem(parent, ControlIdForName("Edit1")) finds it
//     when no other control of the form hashes to the same id (then the
//     later one takes the next free id and only the tag tells them apart).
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

inline constexpr int kNameTagId = 0x7FFE;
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
