// The headless backend: controls keep their state and events and nothing is
// drawn. Boxes go to a recording dialog service; wait windows are recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/dialogs_recording.h"

namespace carvina {

// A wait window as it was shown.
struct TWaitWindowRecord {
  std::string Caption;
  std::string Text;
  int Left, Top, Width, Height;
  bool Destroyed;  // its owner has let it go
};

class THeadlessBackend : public TUiBackend {
 public:
  const char* Name() const override { return "headless"; }
  std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override;
  std::unique_ptr<TWaitWindowPeer> CreateWaitWindowPeer(TWaitWindow& window) override;
  TUiDialogs& Dialogs() override { return dialogs_; }
  int ScreenHeight() const override { return screenHeight_; }

  TRecordingDialogs& Recorder() { return dialogs_; }
  void SetScreenHeight(int h) { screenHeight_ = h; }
  const std::vector<TWaitWindowRecord>& WaitWindows() const { return waits_; }
  // Called for each control painted at once (TControl::Repaint).
  std::function<void(TControl&)> OnRepaint;
  std::vector<TWaitWindowRecord>& MutableWaitWindows() { return waits_; }

 private:
  TRecordingDialogs dialogs_;
  int screenHeight_ = 768;
  std::vector<TWaitWindowRecord> waits_;
};

}  // namespace carvina
