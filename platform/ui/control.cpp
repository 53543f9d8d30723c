// The control base: parent chain, geometry, texts, fonts, focus, and the
// entry points through which the backends report the user's actions.
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/forms.h"

namespace carvina {

TControl::TControl(TComponent* owner, TControlKind kind)
    : TComponent(owner), kind_(kind), peer_(CurrentBackend().CreatePeer(*this)) {}

TControl::~TControl() {
  // Our children's real windows go with ours; they must not reach back to
  // a parent that is being torn down.
  for (TControl* c : children_) c->parent_ = nullptr;
  children_.clear();
  if (parent_) {
    if (TForm* f = parent_->ParentForm()) f->ControlGone(this);
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_ = nullptr;
  }
  peer_.reset();
}

void TControl::SetName(std::string name) {
  TComponent::SetName(std::move(name));
  peer_->StyleChanged();
}

void TControl::SetParent(TControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    if (TForm* f = parent_->ParentForm()) f->ControlGone(this);
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  peer_->ParentChanged();
}

TForm* TControl::ParentForm() {
  for (TControl* c = this; c; c = c->parent_)
    if (c->kind_ == TControlKind::Form) return static_cast<TForm*>(c);
  return nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  peer_->BoundsChanged();
}

void TControl::DoBoundsChanged(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  peer_->VisibleChanged();
}

bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  return kind_ == TControlKind::Form;
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  peer_->EnabledChanged();
}

void TControl::SetText(const std::string& s) {
  if (s == text_) return;
  text_ = s;
  peer_->TextChanged();
}

void TControl::DoTextChanged(const std::string& s) { text_ = s; }

namespace {
// Fonts and colours follow the parent until set: the change reaches every
// child that still follows.
void StyleChangedDown(TControl& c) {
  c.Peer().StyleChanged();
  for (TControl* child : c.Controls())
    if (child->ParentFont()) StyleChangedDown(*child);
}
}  // namespace

const TFont& TControl::Font() const {
  if (parentFont_ && parent_) return parent_->Font();
  return font_;
}

void TControl::SetFont(const TFont& f) {
  font_ = f;
  parentFont_ = false;
  StyleChangedDown(*this);
}

void TControl::SetColor(TColor c) {
  color_ = c;
  peer_->StyleChanged();
}

bool TControl::CanFocus() const { return tabStop_ && enabled_; }

void TControl::SetFocus() {
  if (!CanFocus()) return;
  peer_->Focus();
  DoFocused();  // the Win32 peer has reported it already: then this does nothing
}

bool TControl::Focused() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return c->kind_ == TControlKind::Form && static_cast<const TForm*>(c)->ActiveControl() == this;
}

void TControl::BringToFront() { peer_->BringToFront(); }
void TControl::Repaint() { peer_->Repaint(); }
uintptr_t TControl::Handle() const { return peer_->Handle(); }
void TControl::HandleNeeded() { peer_->HandleNeeded(); }

void TControl::DoFocused() {
  // Containers that catch the focus on the way are no active control.
  if (!tabStop_) return;
  if (TForm* f = ParentForm()) f->FocusMovedTo(this);
}

void TControl::Entered() {
  Application().Dispatch(this, [this] {
    DoEnterControl();
    if (OnEnter) OnEnter(this);
  });
}

void TControl::Exited() {
  Application().Dispatch(this, [this] {
    DoExitControl();
    if (OnExit) OnExit(this);
  });
}

bool TControl::DoKeyDown(uint16_t key, TShiftState shift) {
  uint16_t k = key;
  Application().Dispatch(this, [&] {
    if (OnKeyDown) OnKeyDown(this, k, shift);
    if (k) KeyDown(k, shift);
  });
  return k != 0;
}

void TControl::DoClick() { Fire(OnClick); }
void TControl::DoDblClick() { Fire(OnDblClick); }

void TControl::Click() {
  if (CanFocus()) SetFocus();
  DoClick();
}

void TControl::Fire(const TNotifyEvent& e) {
  if (!e) return;
  Application().Dispatch(this, [&] { e(this); });
}

char UpperChar1252(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  // à..þ without the division sign; ß and ÿ have no capital in the page but ÿ → Ÿ.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  switch (u) {
    case 0x9A: return static_cast<char>(0x8A);  // š
    case 0x9C: return static_cast<char>(0x8C);  // œ
    case 0x9E: return static_cast<char>(0x8E);  // ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ
    default: return c;
  }
}

std::string UpperCase1252(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = UpperChar1252(c);
  return out;
}

}  // namespace carvina
