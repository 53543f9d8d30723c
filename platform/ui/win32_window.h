// The window plumbing of the module for windows that are no control of a
// form (the report preview): the module's own instance, its window classes
// registered over a stale one, and the guard every window procedure of the
// module runs behind. Windows only.
#pragma once
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

#include "platform/ui/entry_guard.h"
#include "platform/ui/forms.h"

namespace carvina {
namespace win32 {

// The module's own instance (the DLL, not the host's executable).
HINSTANCE ModuleInstance();

// Registers a window class under the module's instance (wc.hInstance is
// set here). A class of that name left by an earlier load of the module
// points into code that is gone: it is replaced. False when Windows
// refuses the class.
bool RegisterModuleClass(WNDCLASSEXW wc);

// One message of a window procedure of the module: the module's control
// words while it runs, the caller's again on the way out; an exception
// goes to the module's unhandled-error handler (and its log) instead of
// into the caller's message loop, and the message then gives `failed`.
template <class F>
LRESULT GuardedMessage(TComponent* sender, F&& handle, LRESULT failed = 0) noexcept {
  TEntryGuard guard;
  LRESULT result = failed;
  Application().Dispatch(sender, [&] { result = std::forward<F>(handle)(); });
  return result;
}

// Around a modal box, file dialog or preview: the window that had the
// keyboard focus gets it back once it closes, as the platform's boxes do.
// Windows gives the activation back to the owner, whose default handling
// puts the focus on the owner itself and not on the control inside it.
class TFocusKeeper {
 public:
  TFocusKeeper() : saved_(GetFocus()) {}
  ~TFocusKeeper() { Restore(); }
  TFocusKeeper(const TFocusKeeper&) = delete;
  TFocusKeeper& operator=(const TFocusKeeper&) = delete;
  void Restore() {
    HWND h = saved_;
    saved_ = nullptr;
    // A window that went, or can no longer take keys, is left alone.
    if (h && IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h) && GetFocus() != h) SetFocus(h);
  }

 private:
  HWND saved_;
};

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
