// The main window as whoever starts it sees it: the steps of the module's
// start-up sequence, one method each, and the notices the window gives back
// while it lives. The window knows nothing of who drives it; the module's
// door (module/) includes this and installs its own notices.
//
// The main window (TFormPrincipal) implements this itself. The window owns
// itself: it is freed when it is closed, never by the caller of
// CreateModuleMainWindow.
#pragma once

#include <functional>
#include <string>

namespace carvina {

// A native window handle (HWND on Windows), opaque to portable code.
using WindowHandle = void*;

// What the window tells its starter; either may be empty. Neither may throw.
struct TMainWindowNotices {
  // The user closed the window (the host's closing notice).
  std::function<void()> closed;
  // The window is being destroyed; its handle names no window afterwards.
  std::function<void(WindowHandle)> destroyed;
};

class TModuleMainWindow {
 public:
  virtual ~TModuleMainWindow() = default;

  // Replaces the notices; a window starts with none.
  virtual void SetNotices(TMainWindowNotices notices) = 0;

  virtual WindowHandle StartupHandle() const = 0;
  virtual void StartupSetCaption(const std::string& caption) = 0;
  // The database component AIBXIR.
  virtual void StartupDisconnect() = 0;
  virtual void StartupSetDatabaseName(const std::string& name) = 0;
  // Replaces the connection parameters with "user_name=..." and "password=...".
  virtual void StartupSetCredentials(const std::string& user, const std::string& password) = 0;
  virtual void StartupConnect() = 0;
  // Qry_Cidades through TVornIBQuery.Open.
  virtual void StartupOpenCities() = 0;
  // Grupo1: left = width / 2 - pages width / 2, each half truncated.
  virtual void StartupCentrePages() = 0;
  virtual void StartupShowPages() = 0;
  // Tr_Vendedores.Active false, then true.
  virtual void StartupRestartSalespersonTransaction() = 0;
  // Qry_Vendedores: close, open, last row, first row.
  virtual void StartupOpenSalespersons() = 0;
  virtual void StartupSelectFirstTab() = 0;
  // Visible and in front of its siblings.
  virtual void StartupShow() = 0;
};

// Creates the main window as a child of parent, visible and maximized, with
// its unhandled-error handler installed and no notices. Throws when it
// cannot. Defined by the window's own code.
TModuleMainWindow* CreateModuleMainWindow(WindowHandle parent);

}  // namespace carvina
