// Internal to the Win32 backend: the base of every control peer, the
// window-class plumbing and the small GDI helpers the peers share. Only the
// win32_*.cpp files include it.
#pragma once
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "platform/sys/cp1252.h"
#include "platform/ui/backend.h"
#include "platform/ui/control.h"

namespace carvina {
namespace win32 {

// Posted to a form that was released: it frees it from the message loop.
inline constexpr UINT kReleaseMessage = WM_APP + 0x4A1;
// Posts kReleaseMessage to the module's own message window.
void PostRelease();
// Looked for, never posted (FlushToScreen).
inline constexpr UINT kNeverPostedMessage = WM_APP + 0x4A2;

HINSTANCE ModuleInstance();
// Registers a window class of ours under the module's own instance (wc's
// hInstance is set here); a class of that name left by an earlier load of
// the module, whose procedure is gone, is replaced.
bool RegisterModuleClass(WNDCLASSEXW wc);
// Registers our window classes once per load of the module.
void RegisterClasses();
inline constexpr const wchar_t* kFormClass = L"CarvinaForm";
inline constexpr const wchar_t* kPanelClass = L"CarvinaPanel";
inline constexpr const wchar_t* kGridClass = L"CarvinaGrid";
inline constexpr const wchar_t* kSpeedButtonClass = L"CarvinaSpeedButton";
inline constexpr const wchar_t* kWaitClass = L"CarvinaWait";

inline std::wstring W(const std::string& s) { return Cp1252ToUtf16(s); }
inline std::string A(const std::wstring& s) { return Utf16ToCp1252(s); }
std::string WindowText(HWND h);
// What was painted reaches the screen now, even if the thread blocks next
// (Wine pushes a window's pixels to the display only while its thread
// looks for messages).
void FlushToScreen();

// A colour of ours as a COLORREF; fallback for clDefault.
COLORREF ColorRef(TColor c, COLORREF fallback);
HFONT MakeFont(const TFont& f);
// Bold fonts smaller than this many pixels are made unsmoothed (MakeFont).
inline constexpr int kSmoothedBoldHeight = 16;
// The current shift state from the keyboard.
TShiftState KeyShift();

// Shared window procedure of our own classes; the peer rides in
// GWLP_USERDATA from WM_NCCREATE on.
LRESULT CALLBACK OwnWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Subclass procedure of the system's controls; the peer is the ref data.
LRESULT CALLBACK SubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                              DWORD_PTR ref);

class TWin32Peer : public TControlPeer {
 public:
  explicit TWin32Peer(TControl& control) : control_(control) {}
  ~TWin32Peer() override;

  void ParentChanged() override;
  void BoundsChanged() override;
  void VisibleChanged() override;
  void EnabledChanged() override;
  void TextChanged() override;
  void StyleChanged() override;
  void Focus() override;
  void BringToFront() override;
  void Repaint() override;
  uintptr_t Handle() const override { return reinterpret_cast<uintptr_t>(hwnd_); }
  void HandleNeeded() override;

  TControl& Control() { return control_; }
  HWND Hwnd() const { return hwnd_; }
  // The peer that owns a window of ours (its main window or a part of it).
  static TWin32Peer* FromHwnd(HWND h);

  // Messages of the control's own window (our classes and subclassed
  // system controls). handled false: the default processing follows.
  virtual LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
  // A WM_COMMAND or WM_NOTIFY this control sent to its parent.
  virtual void Command(HWND /*from*/, WORD /*code*/) {}
  virtual LRESULT Notify(NMHDR* /*nm*/) { return 0; }
  // WM_CTLCOLOR* for this control: the brush to paint with, or nullptr.
  virtual HBRUSH CtlColor(HDC dc);
  // The brush our background is painted with (see-through children use it).
  HBRUSH CtlColorBrush();
  // Which of our windows the message being handled went to.
  HWND Target() const { return target_; }
  HWND SetTarget(HWND h) {
    HWND old = target_;
    target_ = h;
    return old;
  }
  // The window keyboard focus goes to.
  virtual HWND FocusWindow() const { return hwnd_; }
  void WindowDestroyed(HWND h);

 protected:
  // Makes the control's window under this parent window.
  virtual HWND CreateWindowFor(HWND parent) = 0;
  // After creation: push the control's state (items, selection, ...).
  virtual void AfterCreate() {}
  // The parent's window for our children: usually our own.
  HWND ParentHwnd();
  HWND MakeWindow(DWORD exStyle, const wchar_t* cls, DWORD style, HWND parent);
  // Makes a system control ours: subclassed and known by its window.
  void Adopt(HWND h);
  void Forget(HWND h);
  void ApplyFont();
  // The component name as the window's property (control_names.h), and
  // its removal before the window goes.
  void ApplyName();
  void ReleaseName();
  // Background of our own windows and of the system controls we colour.
  COLORREF BackColor();
  HBRUSH BackBrush();
  void PaintBackground(HDC dc, const RECT& r);
  // Whether the real window may show: visible and, for a page, its page active.
  bool ShouldShow() const { return control_.Visible(); }

  TControl& control_;
  HWND hwnd_ = nullptr;
  ATOM nameAtom_ = 0;     // the global atom the name property holds
  std::string nameText_;  // the name that atom was made of
  HFONT font_ = nullptr;
  HBRUSH brush_ = nullptr;
  COLORREF brushColor_ = CLR_INVALID;
  bool settingText_ = false;  // our own SetWindowText, not the user's typing
  HWND target_ = nullptr;     // the window of the message in hand
};

std::unique_ptr<TWin32Peer> CreateFormPeer(TControl& c);
std::unique_ptr<TWin32Peer> CreateGridPeer(TControl& c);
std::unique_ptr<TWin32Peer> CreateSpeedButtonPeer(TControl& c);
std::unique_ptr<TWin32Peer> CreateStandardPeer(TControl& c);  // everything else
std::unique_ptr<TWaitWindowPeer> CreateWaitPeer(TWaitWindow& w);
std::unique_ptr<TUiDialogs> CreateWin32Dialogs();

// Ctrl+Tab and Ctrl+Shift+Tab in a control on a page: the next or the
// previous page, the focus on its first control. False for other keys
// and for controls on no page.
bool PageKey(TControl& from, uint16_t key, TShiftState shift);

// The glyph of a picture button, drawn into r.
void DrawGlyph(HDC dc, const RECT& r, int glyph, bool enabled);

// For a window that draws all of itself with paint(dc): no erasing, and
// WM_PAINT between BeginPaint and EndPaint. False for any other message.
template <class F>
bool SelfPaintMessage(HWND h, UINT msg, LRESULT& result, F&& paint) {
  if (msg == WM_ERASEBKGND) {
    result = 1;
    return true;
  }
  if (msg != WM_PAINT) return false;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  paint(dc);
  EndPaint(h, &ps);
  result = 0;
  return true;
}

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
