// The wait window's portable half: its geometry and texts.
#include "platform/ui/wait_window.h"

#include "platform/ui/backend.h"

namespace carvina {

TWaitWindow::TWaitWindow() {
  TUiBackend& backend = CurrentBackend();
  // Its lower edge 60 pixels above the bottom of the screen.
  top_ = backend.ScreenHeight() - 100;
  peer_ = backend.CreateWaitWindowPeer(*this);
}

TWaitWindow::~TWaitWindow() = default;

void TWaitWindow::Show() {
  shown_ = true;
  peer_->Show();
}

}  // namespace carvina
