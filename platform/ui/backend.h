// The UI backend: what turns the portable controls (controls.h) into
// something on screen. Each control holds a peer made by the backend in
// force; the headless backend's peers keep nothing but what tests look at,
// the Win32 backend's own real windows. The window code never learns which
// one it got.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace carvina {

class TControl;
class TUiDialogs;
class TWaitWindow;

// The backend's side of one control. The control holds the state; it tells
// its peer what changed, and the peer reports the user's actions back
// through the control's Do* entry points.
class TControlPeer {
 public:
  virtual ~TControlPeer() = default;

  // The control joined a parent (or the form got its parent window): time
  // to make the real window when the parent has one.
  virtual void ParentChanged() {}
  virtual void BoundsChanged() {}
  virtual void VisibleChanged() {}
  virtual void EnabledChanged() {}
  virtual void TextChanged() {}    // caption, or an edit's text
  virtual void StyleChanged() {}   // font, colour, bevel, glyph, char case, grid options
  virtual void ItemsChanged() {}   // list box lines, combo list, grid rows and columns
  virtual void ItemIndexChanged() {}
  virtual void PageChanged() {}    // page control: the active page
  virtual void Focus() {}
  virtual void SelectAll() {}
  virtual void BringToFront() {}
  // Paint what the control shows now, not at the next turn of the loop.
  virtual void Repaint() {}
  // Window handle (HWND) when there is one, 0 in the headless backend.
  virtual uintptr_t Handle() const { return 0; }
  // Makes the real window now, if the backend has such things.
  virtual void HandleNeeded() {}
  // Runs a modal loop until the form's ModalResult is set (forms only).
  // False when the backend has no loop of its own: the caller then returns
  // at once.
  virtual bool RunModal() { return false; }
  // The form was released: free it from the message loop soon (forms only).
  virtual void ReleaseQueued() {}
};

// The backend's side of the wait window.
class TWaitWindowPeer {
 public:
  virtual ~TWaitWindowPeer() = default;
  virtual void Show() = 0;
};

class TUiBackend {
 public:
  virtual ~TUiBackend() = default;
  virtual const char* Name() const = 0;
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
  virtual std::unique_ptr<TWaitWindowPeer> CreateWaitWindowPeer(TWaitWindow& window) = 0;
  virtual TUiDialogs& Dialogs() = 0;
  // The height of the primary screen in pixels.
  virtual int ScreenHeight() const = 0;
};

std::unique_ptr<TUiBackend> CreateHeadlessBackend();
#ifdef _WIN32
std::unique_ptr<TUiBackend> CreateWin32Backend();
#endif

// The backend in force: the one set by SetCurrentBackend, else the
// platform's default (Win32 on Windows, headless elsewhere), made on first
// use. Peers keep a reference to the backend that made them, so a backend
// is replaced only while no control is alive.
TUiBackend& CurrentBackend();
// Not owned; nullptr goes back to the default. Returns the one it replaces.
TUiBackend* SetCurrentBackend(TUiBackend* backend);

}  // namespace carvina
