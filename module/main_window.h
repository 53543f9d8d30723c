// What the start-up sequence of CallProc needs from the module's main window.
//
// The main window (TFormPrincipal) implements this itself; its steps map one
// to one onto the start-up sequence. The window owns itself: it is freed when it is
// closed, never by the caller of CreateModuleMainWindow.
#pragma once

#include <string>

namespace carvina {

// A native window handle (HWND on Windows), opaque to portable code.
using WindowHandle = void*;

class TModuleMainWindow {
 public:
  virtual ~TModuleMainWindow() = default;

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
// its unhandled-error handler installed. Throws when it cannot. Defined by
// the window's own code.
TModuleMainWindow* CreateModuleMainWindow(WindowHandle parent);

}  // namespace carvina
