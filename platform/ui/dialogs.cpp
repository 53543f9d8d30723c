// The dialog service in force, and the platform's InputBox on top of it.
#include "platform/ui/dialogs.h"

#include "platform/ui/backend.h"

namespace carvina {

namespace {
TUiDialogs* g_override = nullptr;  // set by tests and by the module's own choice
}  // namespace

TUiDialogs& Dialogs() {
  if (g_override) return *g_override;
  return CurrentBackend().Dialogs();
}

TUiDialogs* SetDialogs(TUiDialogs* dialogs) {
  TUiDialogs* old = g_override;
  g_override = dialogs;
  return old;
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText) {
  std::string text = defaultText;
  if (!Dialogs().InputBox(caption, prompt, defaultText, text)) return defaultText;
  return text;
}

}  // namespace carvina
