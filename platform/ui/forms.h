// Forms and the application object: the window the controls stand on, its
// active control (the error log records its name), its close with the
// choice to free it, and the module-wide hook for errors that escape an
// event handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/errors.h"
#include "platform/ui/control.h"

namespace carvina {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;

// Results of a modal form.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public TControl {
 public:
  // Design size: the client area until the form is maximized.
  explicit TForm(TComponent* owner = nullptr);
  ~TForm() override;

  // A child of a window of another program (CallProc's parent window): the
  // form is made with WS_CHILD inside it; borderless and maximized it fills
  // the parent's client area. 0: a top-level window.
  void SetParentWindow(uintptr_t hwnd);
  uintptr_t ParentWindow() const { return parentWindow_; }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle b);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientSize(int width, int height);

  // The control with the focus, or the one that had it last; nullptr when
  // none of the form's controls has had it.
  TControl* ActiveControl() const { return active_; }
  void SetActiveControl(TControl* c);

  // Asks to close: OnClose chooses; caHide hides, caFree hides and frees the
  // form once the current event has finished (Release), caNone refuses.
  void Close();
  // Frees the form after the event being handled returns: at the next
  // message in Win32, at Application().ProcessMessages() headless.
  void Release();
  TCloseEvent OnClose;
  TNotifyEvent OnShow;

  // Runs the form modally until ModalResult is set; headless it returns at
  // once with mrCancel unless a handler of OnShow set a result.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int r) { modalResult_ = r; }

  void SetVisible(bool v) override;

 private:
  friend class TControl;
  void ControlGone(TControl* c);
  void FocusMovedTo(TControl* c);

  uintptr_t parentWindow_ = 0;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TWindowState windowState_ = TWindowState::wsNormal;
  int clientWidth_ = 0, clientHeight_ = 0;
  TControl* active_ = nullptr;
  int modalResult_ = mrNone;
  bool releasing_ = false;
};

using TExceptionEvent = std::function<void(TComponent* sender, const Exception& e)>;

class TApplication {
 public:
  // Installs the module-wide hook, replacing any before. Returns a token
  // that ClearOnException takes, so a window removes only its own hook.
  int SetOnException(TExceptionEvent hook);
  // Removes the hook if the token is still the one in force.
  void ClearOnException(int token);
  void ClearOnException();
  bool HasOnException() const { return static_cast<bool>(hook_); }

  // An error that escaped an event handler: the silent abort is dropped;
  // anything else goes to the hook, or without one to an error box with
  // the message. Never throws.
  void HandleException(TComponent* sender, const Exception& e) noexcept;
  // Runs an event handler; whatever it throws goes to HandleException,
  // classified as every escaped error is (entry_guard.h).
  void Dispatch(TComponent* sender, const std::function<void()>& handler) noexcept;

  // Frees the forms released since the last call (the headless backend's
  // stand-in for the message loop; Win32 frees them from the loop itself).
  void ProcessMessages();
  bool HasReleased() const { return !released_.empty(); }
  void QueueRelease(TForm* form);
  void CancelRelease(TForm* form);

 private:
  TExceptionEvent hook_;
  int token_ = 0;
  std::vector<TForm*> released_;
};

TApplication& Application();

}  // namespace carvina
