// The module boundary (unit UCarvina): the globals that remember the open
// window, the notices to the host, and the start-up sequence of CallProc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "window/main_window.h"

namespace carvina {

inline constexpr const char* kStartupNotice = "Módulo iniciando com recursos limitados.";

// The newest main window while it exists, else null; and the number the host
// passed to the latest CallProc (never cleared). Host thread only.
extern WindowHandle ModuleWindow;
extern std::int32_t ModuleId;

// SetLibOpen / ResetLibOpen of the host's executable, called with ModuleId.
// A host without them, or any failure on the way, is silently skipped.
void NotifyHostOpened() noexcept;
void NotifyHostClosed() noexcept;

// The destroyed notice the start-up sequence gives each window, so that
// ModuleWindow never names a window that is gone.
void ModuleWindowDestroyed(WindowHandle handle) noexcept;

struct TStartupArgs {
  std::string caption;
  WindowHandle parent = nullptr;
  std::int32_t moduleId = 0;
  std::string database;
  std::string user;
  std::string password;
};

// What the sequence reaches outside itself; the DLL passes the real ones.
struct TStartupServices {
  std::function<TModuleMainWindow*(WindowHandle parent)> createWindow;
  std::function<void()> notifyHostOpened;
  // The window's closed notice: the host hears that the module closed.
  std::function<void()> notifyHostClosed;
  // A notice box ("Informação", "OK"), waiting until it is closed.
  std::function<void(const std::string& text, WindowHandle owner)> showNotice;
};

// The sixteen steps of CallProc. The window gets the module's notices as
// soon as it exists, so a window kept after a failed start-up still tells
// the host when it closes. The first failure ends them with the one
// notice, after its cause has been written to the error log (one block,
// the caption as the module, no focus); what was done before stays.
// Never throws.
void RunStartupSequence(const TStartupArgs& args, const TStartupServices& services) noexcept;

}  // namespace carvina
