// Forms and the application object.
#include "platform/ui/forms.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/entry_guard.h"

namespace carvina {

TForm::TForm(TComponent* owner) : TControl(owner, TControlKind::Form) {
  SetTabStop(false);
  SetVisible(false);
  SetColor(clBtnFace);
}

TForm::~TForm() {
  active_ = nullptr;
  Application().CancelRelease(this);
}

void TForm::SetParentWindow(uintptr_t hwnd) {
  parentWindow_ = hwnd;
  Peer().ParentChanged();
}

void TForm::SetBorderStyle(TFormBorderStyle b) {
  borderStyle_ = b;
  Peer().StyleChanged();
}

void TForm::SetWindowState(TWindowState s) {
  windowState_ = s;
  Peer().StyleChanged();
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  // Until a backend reports the real frame, the client area is the form.
  SetBounds(Left(), Top(), width, height);
}

void TForm::SetVisible(bool v) {
  bool was = Visible();
  TControl::SetVisible(v);
  if (v && !was && OnShow) Fire(OnShow);
}

void TForm::SetActiveControl(TControl* c) {
  if (c && c->CanFocus()) {
    c->SetFocus();
    return;
  }
  FocusMovedTo(c);
}

void TForm::FocusMovedTo(TControl* c) {
  if (c == active_) return;
  TControl* old = active_;
  active_ = c;
  if (old) old->Exited();
  if (c) c->Entered();
}

void TForm::ControlGone(TControl* c) {
  if (active_ == c) active_ = nullptr;
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  bool failed = true;
  Application().Dispatch(this, [&] {
    if (OnClose) OnClose(this, action);
    failed = false;
  });
  if (failed) return;  // a handler that fails keeps the form as it was
  switch (action) {
    case TCloseAction::caNone:
      return;
    case TCloseAction::caHide:
    case TCloseAction::caMinimize:
      SetVisible(false);
      return;
    case TCloseAction::caFree:
      Release();
      return;
  }
}

void TForm::Release() {
  if (releasing_) return;
  releasing_ = true;
  SetVisible(false);
  Application().QueueRelease(this);
  Peer().ReleaseQueued();
}

int TForm::ShowModal() {
  modalResult_ = mrNone;
  SetVisible(true);
  if (modalResult_ == mrNone && !Peer().RunModal()) modalResult_ = mrCancel;
  SetVisible(false);
  return modalResult_;
}

// ---- TApplication ----------------------------------------------------------

int TApplication::SetOnException(TExceptionEvent hook) {
  hook_ = std::move(hook);
  return ++token_;
}

void TApplication::ClearOnException(int token) {
  if (token == token_) hook_ = nullptr;
}

void TApplication::ClearOnException() { hook_ = nullptr; }

void TApplication::HandleException(TComponent* sender, const Exception& e) noexcept {
  if (dynamic_cast<const EAbort*>(&e)) return;
  try {
    if (hook_) {
      // A copy: the hook may replace itself (a window closing in it).
      TExceptionEvent hook = hook_;
      hook(sender, e);
    } else {
      Dialogs().Error(e.Message());
    }
  } catch (...) {
    // An error in the report itself has nowhere further to go.
  }
}

void TApplication::Dispatch(TComponent* sender, const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportEscaped(sender);
  }
}

void TApplication::QueueRelease(TForm* form) {
  if (std::find(released_.begin(), released_.end(), form) == released_.end())
    released_.push_back(form);
}

void TApplication::CancelRelease(TForm* form) {
  released_.erase(std::remove(released_.begin(), released_.end(), form), released_.end());
}

void TApplication::ProcessMessages() {
  while (!released_.empty()) {
    TForm* f = released_.front();
    released_.erase(released_.begin());
    delete f;
  }
}

TApplication& Application() {
  static TApplication app;
  return app;
}

void ReportEscaped(TComponent* sender) noexcept {
  ClassifyCaught([sender](const Exception& e) { Application().HandleException(sender, e); });
}

}  // namespace carvina
