// Messages the demo host understands from other programs (host-ctl.exe):
// the tests drive it with these instead of the mouse.
#pragma once

#include <windows.h>

namespace carvina {

inline constexpr wchar_t kDemoHostClass[] = L"CarvinaDemoHost";

enum : UINT {
  // wParam: module number; lParam: 1 to pass an empty database name.
  kCmdOpen = WM_APP + 1,
  // wParam: which module window, 1 for the first one opened; 0 the newest.
  kCmdClose = WM_APP + 2,
  // wParam, lParam: the host window's new outer width and height.
  kCmdResize = WM_APP + 3,
  kCmdQuit = WM_APP + 4,
  // Asks the four listing exports again.
  kCmdListing = WM_APP + 5,
};

// What only the host's own process can read of a window of the module
// (tab texts, scroll ranges): host-ctl sends WM_COPYDATA with this tag, the
// request as UTF-8 text ("tabs HWND", "scroll HWND") and its own reply
// window in wParam; the host answers with a WM_COPYDATA (UTF-8) to that
// window before it returns.
inline constexpr ULONG_PTR kInspectTag = 0x43415256;  // "CARV"

}  // namespace carvina
