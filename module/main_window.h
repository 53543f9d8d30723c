// What the start-up sequence of CallProc needs from the module's main window.
//
// The main window (TFormPrincipal) implements this; its steps map one to one
// onto the start-up sequence. The window owns itself: it is freed when it is
// closed, never by the caller of CreateModuleMainWindow.
#pragma once

#include <string>

namespace carvina {

// A native window handle (HWND on Windows), opaque to portable code.
using WindowHandle = void*;

class TModuleMainWindow {
 public:
  virtual ~TModuleMainWindow() = default;

  virtual WindowHandle Handle() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // The database component AIBXIR.
  virtual void DisconnectDatabase() = 0;
  virtual void SetDatabaseName(const std::string& name) = 0;
  // Replaces the connection parameters with "user_name=..." and "password=...".
  virtual void SetCredentials(const std::string& user, const std::string& password) = 0;
  virtual void ConnectDatabase() = 0;
  // Qry_Cidades through TVornIBQuery.Open.
  virtual void OpenCityQuery() = 0;
  // Grupo1: left = width / 2 - pages width / 2, each half truncated.
  virtual void CentrePages() = 0;
  virtual void ShowPages() = 0;
  // Tr_Vendedores.Active false, then true.
  virtual void RestartSalespersonTransaction() = 0;
  // Qry_Vendedores: close, open, last row, first row.
  virtual void OpenSalespersons() = 0;
  virtual void SelectFirstTab() = 0;
  // Visible and in front of its siblings.
  virtual void Show() = 0;
};

// Creates the main window as a child of parent, visible and maximized, with
// its unhandled-error handler installed. Throws when it cannot. Defined by
// the window's own code.
TModuleMainWindow* CreateModuleMainWindow(WindowHandle parent);

}  // namespace carvina
