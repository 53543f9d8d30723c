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

}  // namespace carvina
