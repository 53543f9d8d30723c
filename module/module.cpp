#include "module/module.h"

#include <new>

#include "platform/sys/error_log.h"
#include "platform/sys/errors.h"

namespace carvina {

WindowHandle ModuleWindow = nullptr;
std::int32_t ModuleId = 0;

void ModuleWindowDestroyed(WindowHandle handle) noexcept {
  if (handle && ModuleWindow == handle) ModuleWindow = nullptr;
}

namespace {

// Inside the catch block: the error in hand as a block of the log, with
// the class name the unhandled-error report would give it.
void LogStartupFailure(const std::string& caption) noexcept {
  try {
    try {
      throw;
    } catch (const Exception& e) {
      WriteErrorLog(e.Message(), e.ClassName(), caption, "");
    } catch (const std::bad_alloc&) {
      WriteErrorLog("Memória insuficiente", "EOutOfMemory", caption, "");
    } catch (const std::exception& e) {
      WriteErrorLog(e.what(), "Exception", caption, "");
    } catch (...) {
      WriteErrorLog("Erro desconhecido", "Exception", caption, "");
    }
  } catch (...) {
  }
}

}  // namespace

void RunStartupSequence(const TStartupArgs& args, const TStartupServices& services) noexcept {
  try {
    TModuleMainWindow* window = services.createWindow(args.parent);
    window->SetNotices({services.notifyHostClosed, ModuleWindowDestroyed});
    ModuleWindow = window->StartupHandle();
    ModuleId = args.moduleId;
    services.notifyHostOpened();
    window->StartupSetCaption(args.caption);
    window->StartupDisconnect();
    window->StartupSetDatabaseName(args.database);
    window->StartupSetCredentials(args.user, args.password);
    window->StartupConnect();
    window->StartupOpenCities();
    window->StartupCentrePages();
    window->StartupShowPages();
    window->StartupRestartSalespersonTransaction();
    window->StartupOpenSalespersons();
    window->StartupSelectFirstTab();
    window->StartupShow();
  } catch (...) {
    // The user gets one notice and keeps whatever window start-up reached.
    // Its cause (no client library, a server that refused, an address that
    // does not answer) goes to the log first, for the administrator: the
    // notice alone cannot tell them apart. No control has the focus yet.
    LogStartupFailure(args.caption);
    try {
      services.showNotice(kStartupNotice, args.parent);
    } catch (...) {
    }
  }
}

}  // namespace carvina
