#include "module/module.h"

namespace carvina {

WindowHandle ModuleWindow = nullptr;
std::int32_t ModuleId = 0;

void ModuleWindowDestroyed(WindowHandle handle) noexcept {
  if (handle && ModuleWindow == handle) ModuleWindow = nullptr;
}

void RunStartupSequence(const TStartupArgs& args, const TStartupServices& services) noexcept {
  try {
    TModuleMainWindow* window = services.createWindow(args.parent);
    ModuleWindow = window->Handle();
    ModuleId = args.moduleId;
    services.notifyHostOpened();
    window->SetCaption(args.caption);
    window->DisconnectDatabase();
    window->SetDatabaseName(args.database);
    window->SetCredentials(args.user, args.password);
    window->ConnectDatabase();
    window->OpenCityQuery();
    window->CentrePages();
    window->ShowPages();
    window->RestartSalespersonTransaction();
    window->OpenSalespersons();
    window->SelectFirstTab();
    window->Show();
  } catch (...) {
    // The user gets one notice and keeps whatever window start-up reached;
    // the log is for errors of commands, not of start-up.
    try {
      services.showNotice(kStartupNotice, args.parent);
    } catch (...) {
    }
  }
}

}  // namespace carvina
