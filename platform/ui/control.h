// The base of every visual control: a component with a parent, a position,
// a caption, a font and a colour, plus the events the window code binds.
// The control holds the state; its peer (backend.h) shows it. User actions
// come in through the Do* entry points, from the Win32 backend's window
// procedures or from the headless test helpers, and run their handlers
// through TApplication::Dispatch, so an error in a handler reaches the
// module-wide hook and never the caller of a window procedure.
#pragma once

#include "platform/sys/colors.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/component.h"

namespace carvina {

class TControlPeer;
class TForm;

struct TFont {
  std::string Name = "Arial";
  int Height = 11;  // character height in pixels
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor Color = clWindowText;
  // Points at the screen's 96 pixels per inch, as the platform converts them.
  void SetSize(int points) { Height = (points * 96 + 36) / 72; }
  int Size() const { return (Height * 72 + 48) / 96; }
  bool operator==(const TFont&) const = default;
};

// Shift state of a key or mouse event: a set of these bits.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16,
                             ssMiddle = 32, ssDouble = 64;

// Virtual-key codes the controls react to (the Win32 values).
namespace vk {
inline constexpr uint16_t Back = 8, Tab = 9, Return = 13, Escape = 27, Prior = 33, Next = 34,
                          End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                          Insert = 45, Delete = 46, F2 = 113;
}  // namespace vk

using TNotifyEvent = std::function<void(TComponent* sender)>;
// The handler may set key to 0 to keep the control from acting on it.
using TKeyEvent = std::function<void(TComponent* sender, uint16_t& key, TShiftState shift)>;

enum class TControlKind {
  Form, PageControl, TabSheet, Panel, GroupBox, Label, Edit, Button, SpeedButton,
  ListBox, DBGrid, DBLookupComboBox, SpinEdit,
};

class TControl : public TComponent {
 public:
  TControl(TComponent* owner, TControlKind kind);
  ~TControl() override;

  TControlKind Kind() const { return kind_; }
  // Also renames the real window's name property (control_names.h).
  void SetName(std::string name);

  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Controls() const { return children_; }
  // The form this control stands on (itself for a form); nullptr when none.
  TForm* ParentForm();

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to the form.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);

  // A label's or button's caption, an edit's text: one text per control.
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& s) { SetText(s); }
  const std::string& Text() const { return text_; }
  virtual void SetText(const std::string& s);

  // The control's own font once set; until then the parent's (ParentFont).
  const TFont& Font() const;
  void SetFont(const TFont& f);
  bool ParentFont() const { return parentFont_; }
  TColor Color() const { return color_; }
  void SetColor(TColor c);

  // Focus: only controls that take it (edits, buttons, lists, grids, combos).
  bool TabStop() const { return tabStop_; }
  bool CanFocus() const;
  void SetFocus();
  bool Focused() const;

  void BringToFront();
  // Paints the control and its children now, as the platform's Repaint
  // does: a handler that then blocks the thread (a long statement) still
  // shows it.
  void Repaint();
  // The real window handle (HWND) once there is one; 0 in the headless backend.
  uintptr_t Handle() const;
  void HandleNeeded();
  TControlPeer& Peer() { return *peer_; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // ---- Entry points of the user's actions (backends and headless tests) ----
  // The control got the focus; the form moves its ActiveControl here and
  // the control that had it gets its exit.
  void DoFocused();
  // A key went down in the control: OnKeyDown, then, unless the handler
  // cleared the key, the control's own reaction where the control is ours
  // to draw (KeyDown). True when the key is still there for the system's
  // control to act on.
  bool DoKeyDown(uint16_t key, TShiftState shift);
  void DoClick();
  void DoDblClick();
  // The backend's window changed size or place (a maximized form).
  void DoBoundsChanged(int left, int top, int width, int height);
  // The text changed in the real control (the user typed); no echo to the peer.
  void DoTextChanged(const std::string& s);

  // Headless helper: a click as the user makes it (focus first where the
  // control takes it, then OnClick).
  virtual void Click();

 protected:
  // What the control does with a key its OnKeyDown left alone, in every
  // backend (the grid); the system's own controls react by themselves.
  virtual void KeyDown(uint16_t /*key*/, TShiftState /*shift*/) {}
  virtual void DoEnterControl() {}
  virtual void DoExitControl() {}
  void SetTabStop(bool v) { tabStop_ = v; }
  // Sets the text without telling the peer (it already shows it).
  void StoreText(const std::string& s) { text_ = s; }
  // Runs a handler the way the platform dispatches events.
  void Fire(const TNotifyEvent& e);

 private:
  friend class TForm;
  void Entered();
  void Exited();

  TControlKind kind_;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  bool tabStop_ = false;
  bool parentFont_ = true;
  std::string text_;
  TFont font_;
  TColor color_ = clDefault;
  std::unique_ptr<TControlPeer> peer_;
};

// Windows-1252 upper case of one character, as the edits' upper-case mode
// and the system's CharUpper turn typed letters into capitals.
char UpperChar1252(char c);
std::string UpperCase1252(const std::string& s);

}  // namespace carvina
