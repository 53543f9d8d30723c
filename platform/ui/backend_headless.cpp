// Peers of the headless backend: nothing to draw, so they keep nothing but
// tell the backend of an immediate paint; the wait window leaves a record
// of how it was shown.
#include "platform/ui/backend_headless.h"

#include "platform/ui/wait_window.h"

namespace carvina {

namespace {

class THeadlessPeer : public TControlPeer {
 public:
  THeadlessPeer(THeadlessBackend& backend, TControl& control) : backend_(backend), control_(control) {}
  void Repaint() override {
    if (backend_.OnRepaint) backend_.OnRepaint(control_);
  }

 private:
  THeadlessBackend& backend_;
  TControl& control_;
};

class THeadlessWaitPeer : public TWaitWindowPeer {
 public:
  THeadlessWaitPeer(THeadlessBackend& backend, TWaitWindow& window)
      : backend_(backend), window_(window) {}
  ~THeadlessWaitPeer() override {
    if (index_ >= 0) backend_.MutableWaitWindows()[index_].Destroyed = true;
  }
  void Show() override {
    auto& v = backend_.MutableWaitWindows();
    index_ = static_cast<int>(v.size());
    v.push_back({window_.Caption(), window_.Text(), window_.Left(), window_.Top(),
                 window_.Width(), window_.Height(), false});
  }

 private:
  THeadlessBackend& backend_;
  TWaitWindow& window_;
  int index_ = -1;  // its record, once shown
};

}  // namespace

std::unique_ptr<TControlPeer> THeadlessBackend::CreatePeer(TControl& control) {
  return std::make_unique<THeadlessPeer>(*this, control);
}

std::unique_ptr<TWaitWindowPeer> THeadlessBackend::CreateWaitWindowPeer(TWaitWindow& window) {
  return std::make_unique<THeadlessWaitPeer>(*this, window);
}

std::unique_ptr<TUiBackend> CreateHeadlessBackend() { return std::make_unique<THeadlessBackend>(); }

}  // namespace carvina
