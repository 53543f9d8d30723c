// Win32 backend: the backend object, our window classes, the shared window
// procedures (each one an entry into the module, so each runs under the
// entry guard and lets no exception out), and the base of every peer.
#ifdef _WIN32

#include <algorithm>
#include <unordered_map>

#include "platform/sys/errors.h"
#include "platform/ui/control_names.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/entry_guard.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/win32_ui.h"
#include "platform/ui/win32_window.h"

namespace carvina {
namespace win32 {

namespace {

std::unordered_map<HWND, TWin32Peer*>& Peers() {
  static std::unordered_map<HWND, TWin32Peer*> peers;
  return peers;
}

// The peer's handling of a message of window h; what it throws is reported
// as handled.
LRESULT Dispatch(TWin32Peer* peer, HWND h, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
  LRESULT r = 0;
  HWND outer = peer->SetTarget(h);
  try {
    r = peer->Message(msg, wp, lp, handled);
  } catch (...) {
    ReportEscaped(&peer->Control());
    handled = true;
  }
  peer->SetTarget(outer);
  return r;
}

}  // namespace

HINSTANCE ModuleInstance() {
  static HINSTANCE instance = [] {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &m);
    return m;
  }();
  return instance;
}

namespace {

// Forms released while code of ours ran are freed from the message loop
// once none runs any more: a form closed by the host while one of its
// handlers waits in a message box stays until that handler has returned.
void AfterLastExit() {
  if (Application().HasReleased()) PostRelease();
}

}  // namespace

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  TEntryGuard::SetLastExitHandler(&AfterLastExit);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  struct Cls {
    const wchar_t* name;
    UINT style;
    HCURSOR cursor;
  };
  const Cls classes[] = {
      {kFormClass, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW)},
      {kPanelClass, CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW)},
      {kGridClass, CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW)},
      {kSpeedButtonClass, 0, LoadCursorW(nullptr, IDC_ARROW)},
  };
  for (const Cls& c : classes) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = OwnWndProc;
    wc.hCursor = c.cursor;
    wc.lpszClassName = c.name;
    RegisterModuleClass(wc);
  }
}

bool RegisterModuleClass(WNDCLASSEXW wc) {
  wc.cbSize = sizeof wc;
  wc.hInstance = ModuleInstance();
  if (RegisterClassExW(&wc)) return true;
  if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // A class left by an earlier load of the module points into code that
  // is gone: replace it.
  UnregisterClassW(wc.lpszClassName, ModuleInstance());
  return RegisterClassExW(&wc) != 0;
}

std::string WindowText(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return A(s);
}

void FlushToScreen() {
  GdiFlush();
  // A look for a message that is never posted: it takes nothing from the
  // queue, and Wine flushes the windows' surfaces when none is found.
  MSG m;
  PeekMessageW(&m, nullptr, kNeverPostedMessage, kNeverPostedMessage, PM_NOREMOVE);
}

COLORREF ColorRef(TColor c, COLORREF fallback) {
  if (c == clDefault) return fallback;
  if (c & clSystem) return GetSysColor(static_cast<int>(c & 0xFF));
  return static_cast<COLORREF>(c & 0xFFFFFF);
}

HFONT MakeFont(const TFont& f) {
  // Small bold text is drawn unsmoothed: smoothed, its strokes of a pixel
  // and a half spread into grey and it reads as regular (the grid's bold
  // titles, the bold labels), while small regular text is unsmoothed anyway.
  const DWORD quality = f.Bold && f.Height < kSmoothedBoldHeight ? NONANTIALIASED_QUALITY : DEFAULT_QUALITY;
  return CreateFontW(-f.Height, 0, 0, 0, f.Bold ? FW_BOLD : FW_NORMAL, f.Italic, f.Underline,
                     FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     quality, DEFAULT_PITCH | FF_DONTCARE, W(f.Name).c_str());
}

TShiftState KeyShift() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

namespace {

// The system's own handling of a message may run a loop of its own (moving,
// sizing, menus) that dispatches the host's messages: it runs with the
// host's control words, like any way out of the module.
LRESULT DefaultWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TLeaveGuard leave;
  return DefWindowProcW(h, msg, wp, lp);
}
LRESULT DefaultSubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TLeaveGuard leave;
  return DefSubclassProc(h, msg, wp, lp);
}

}  // namespace

LRESULT CALLBACK OwnWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TEntryGuard guard;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  if (msg == kReleaseMessage) {
    // Straight from the loop, nothing of ours below: the released forms go
    // (and nothing of this window's peer may be touched afterwards). Nested
    // in code of ours, they wait for its end (AfterLastExit posts again).
    if (TEntryGuard::Depth() == 1) Application().ProcessMessages();
    return 0;
  }
  auto* peer = reinterpret_cast<TWin32Peer*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!peer) return DefaultWindowProc(h, msg, wp, lp);
  bool handled = false;
  LRESULT r = Dispatch(peer, h, msg, wp, lp, handled);
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  return handled ? r : DefaultWindowProc(h, msg, wp, lp);
}

LRESULT CALLBACK SubclassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
  TEntryGuard guard;
  auto* peer = reinterpret_cast<TWin32Peer*>(ref);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(h, SubclassProc, id);
    peer->WindowDestroyed(h);
    return DefaultSubclassProc(h, msg, wp, lp);
  }
  bool handled = false;
  LRESULT r = Dispatch(peer, h, msg, wp, lp, handled);
  return handled ? r : DefaultSubclassProc(h, msg, wp, lp);
}

// ---- TWin32Peer ----------------------------------------------------------------

TWin32Peer* TWin32Peer::FromHwnd(HWND h) {
  auto it = Peers().find(h);
  return it == Peers().end() ? nullptr : it->second;
}

TWin32Peer::~TWin32Peer() {
  // Nothing may call back into this peer while its windows go.
  std::vector<HWND> mine;
  for (auto& [h, p] : Peers())
    if (p == this) mine.push_back(h);
  for (HWND h : mine) Forget(h);
  // The window hears nothing more of its destruction: its name goes now.
  ReleaseName();
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
  if (brush_) DeleteObject(brush_);
}

void TWin32Peer::Adopt(HWND h) {
  Peers()[h] = this;
  SetWindowSubclass(h, SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TWin32Peer::Forget(HWND h) {
  Peers().erase(h);
  RemoveWindowSubclass(h, SubclassProc, 1);
}

void TWin32Peer::WindowDestroyed(HWND h) {
  Peers().erase(h);
  if (h == hwnd_) {
    ReleaseName();
    hwnd_ = nullptr;
  }
}

HWND TWin32Peer::ParentHwnd() {
  HandleNeeded();
  return hwnd_;
}

HWND TWin32Peer::MakeWindow(DWORD exStyle, const wchar_t* cls, DWORD style, HWND parent) {
  int id = 0;
  if (style & WS_CHILD) {
    // The id from the name; taken already on this parent: the next free one.
    id = ControlIdForName(control_.Name());
    for (int tries = 0; tries < 64 && parent && GetDlgItem(parent, id); ++tries)
      id = id >= kLastControlId ? kFirstControlId : id + 1;
  }
  HWND h = CreateWindowExW(exStyle, cls, W(control_.Text()).c_str(), style, control_.Left(),
                           control_.Top(), control_.Width(), control_.Height(), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(),
                           this);
  return h;
}

void TWin32Peer::HandleNeeded() {
  if (hwnd_) return;
  HWND parent = nullptr;
  if (control_.Kind() == TControlKind::Form) {
    parent = reinterpret_cast<HWND>(static_cast<TForm&>(control_).ParentWindow());
  } else {
    TControl* p = control_.Parent();
    if (!p) return;
    parent = static_cast<TWin32Peer&>(p->Peer()).ParentHwnd();
    if (!parent) return;
  }
  RegisterClasses();
  hwnd_ = CreateWindowFor(parent);
  if (!hwnd_) return;
  // Windows puts a new child under its older siblings; the platform stacks
  // a control over those made before it (the waiting panel over the panel
  // of the search).
  if (control_.Kind() != TControlKind::Form)
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Peers()[hwnd_] = this;
  ApplyFont();
  ApplyName();
  AfterCreate();
  for (TControl* c : control_.Controls()) static_cast<TWin32Peer&>(c->Peer()).HandleNeeded();
  if (control_.Kind() != TControlKind::Form && ShouldShow()) ShowWindow(hwnd_, SW_SHOWNA);
}

void TWin32Peer::ParentChanged() {
  if (!hwnd_) {
    HandleNeeded();
    return;
  }
  TControl* p = control_.Parent();
  if (!p) return;
  HWND parent = static_cast<TWin32Peer&>(p->Peer()).ParentHwnd();
  if (parent) ::SetParent(hwnd_, parent);
}

void TWin32Peer::BoundsChanged() {
  if (hwnd_)
    MoveWindow(hwnd_, control_.Left(), control_.Top(), control_.Width(), control_.Height(), TRUE);
}

void TWin32Peer::VisibleChanged() {
  if (!hwnd_) return;
  ShowWindow(hwnd_, ShouldShow() ? SW_SHOWNA : SW_HIDE);
}

void TWin32Peer::EnabledChanged() {
  if (hwnd_) EnableWindow(hwnd_, control_.Enabled());
}

void TWin32Peer::TextChanged() {
  if (!hwnd_) return;
  settingText_ = true;
  SetWindowTextW(hwnd_, W(control_.Text()).c_str());
  settingText_ = false;
}

void TWin32Peer::StyleChanged() {
  if (!hwnd_) return;
  ApplyFont();
  ApplyName();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void TWin32Peer::Focus() {
  HandleNeeded();
  if (HWND f = FocusWindow()) ::SetFocus(f);
}

void TWin32Peer::Repaint() {
  if (!hwnd_ || !IsWindowVisible(hwnd_)) return;
  RedrawWindow(hwnd_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  FlushToScreen();
}

void TWin32Peer::BringToFront() {
  if (hwnd_) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TWin32Peer::ApplyFont() {
  HFONT f = MakeFont(control_.Font());
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  if (font_) DeleteObject(font_);
  font_ = f;
}

void TWin32Peer::ApplyName() {
  if (!hwnd_) return;
  const std::string& name = control_.Name();
  if (name == nameText_) return;
  // The new name's reference is taken before the old one is given back, so
  // a rename to the same name in other capitals never drops the atom.
  const ATOM atom = name.empty() ? 0 : GlobalAddAtomW(W(name).c_str());
  if (atom)
    SetPropW(hwnd_, kControlNameProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(atom)));
  else
    RemovePropW(hwnd_, kControlNameProperty);
  if (nameAtom_) GlobalDeleteAtom(nameAtom_);
  nameAtom_ = atom;
  nameText_ = atom ? name : std::string();
}

void TWin32Peer::ReleaseName() {
  if (!nameAtom_) return;
  if (hwnd_ && IsWindow(hwnd_)) RemovePropW(hwnd_, kControlNameProperty);
  GlobalDeleteAtom(nameAtom_);
  nameAtom_ = 0;
  nameText_.clear();
}

COLORREF TWin32Peer::BackColor() {
  TColor c = control_.Color();
  if (c == clDefault) {
    if (TControl* p = control_.Parent()) return static_cast<TWin32Peer&>(p->Peer()).BackColor();
    return GetSysColor(COLOR_BTNFACE);
  }
  return ColorRef(c, GetSysColor(COLOR_BTNFACE));
}

HBRUSH TWin32Peer::BackBrush() {
  COLORREF c = BackColor();
  if (!brush_ || c != brushColor_) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(c);
    brushColor_ = c;
  }
  return brush_;
}

void TWin32Peer::PaintBackground(HDC dc, const RECT& r) { FillRect(dc, &r, BackBrush()); }

HBRUSH TWin32Peer::CtlColor(HDC dc) {
  SetTextColor(dc, ColorRef(control_.Font().Color, GetSysColor(COLOR_WINDOWTEXT)));
  SetBkColor(dc, BackColor());
  return BackBrush();
}

namespace {

// Tab and Shift+Tab between the form's controls, as the platform's forms
// do without a dialog manager.
bool SelectNext(TControl& from, bool forward) {
  TForm* form = from.ParentForm();
  if (!form) return false;
  std::vector<TControl*> order;
  auto walk = [&](auto&& self, TControl* c) -> void {
    for (TControl* child : c->Controls()) {
      if (!child->Showing()) continue;
      if (child->CanFocus()) order.push_back(child);
      self(self, child);
    }
  };
  walk(walk, form);
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), &from);
  size_t i = it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
  i = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
  order[i]->SetFocus();
  return true;
}

void FocusableIn(TControl* c, std::vector<TControl*>& order) {
  for (TControl* child : c->Controls()) {
    if (!child->Showing()) continue;
    if (child->CanFocus()) order.push_back(child);
    FocusableIn(child, order);
  }
}

}  // namespace

bool PageKey(TControl& from, uint16_t key, TShiftState shift) {
  if (key != VK_TAB || !(shift & ssCtrl) || (shift & ssAlt)) return false;
  TControl* c = &from;
  while (c && c->Kind() != TControlKind::PageControl) c = c->Parent();
  if (!c) return false;
  auto& pages = static_cast<TPageControl&>(*c);
  const int n = pages.PageCount();
  if (n < 2) return true;
  const int step = (shift & ssShift) ? n - 1 : 1;
  pages.DoTabSelected((pages.ActivePageIndex() + step) % n);
  // The focus goes to the new page's first control, as the platform's
  // pages do when the focus was on the old one.
  std::vector<TControl*> order;
  if (TControl* page = pages.ActivePage()) FocusableIn(page, order);
  if (!order.empty()) order.front()->SetFocus();
  else pages.SetFocus();
  return true;
}

LRESULT TWin32Peer::Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
  switch (msg) {
    case WM_SETFOCUS:
      control_.DoFocused();
      return 0;
    case WM_KEYDOWN: {
      const auto key = static_cast<uint16_t>(wp);
      if (PageKey(control_, key, KeyShift())) {
        handled = true;
        return 0;
      }
      if (!control_.DoKeyDown(key, KeyShift())) {
        handled = true;
        return 0;
      }
      if (key == VK_TAB && !(KeyShift() & (ssCtrl | ssAlt))) {
        handled = SelectNext(control_, !(KeyShift() & ssShift));
        return 0;
      }
      return 0;
    }
    case WM_CHAR:
      // Tab moved the focus already; Enter in a one-line edit only beeps.
      if (wp == '\t' || wp == '\r') handled = true;
      return 0;
    case WM_GETDLGCODE:
      return 0;
    case WM_COMMAND:
      if (lp) {
        if (TWin32Peer* child = FromHwnd(reinterpret_cast<HWND>(lp))) {
          child->Command(reinterpret_cast<HWND>(lp), HIWORD(wp));
          handled = true;
        }
      }
      return 0;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      if (TWin32Peer* child = FromHwnd(nm->hwndFrom)) {
        handled = true;
        return child->Notify(nm);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      if (TWin32Peer* child = FromHwnd(reinterpret_cast<HWND>(lp))) {
        if (HBRUSH b = child->CtlColor(reinterpret_cast<HDC>(wp))) {
          handled = true;
          return reinterpret_cast<LRESULT>(b);
        }
      }
      return 0;
    case WM_NCDESTROY:
      WindowDestroyed(hwnd_);
      return 0;
    default:
      return 0;
  }
}

// ---- The backend --------------------------------------------------------------------

class TWin32Backend : public TUiBackend {
 public:
  TWin32Backend() : dialogs_(CreateWin32Dialogs()) {}
  const char* Name() const override { return "win32"; }
  std::unique_ptr<TControlPeer> CreatePeer(TControl& c) override {
    switch (c.Kind()) {
      case TControlKind::Form: return CreateFormPeer(c);
      case TControlKind::DBGrid: return CreateGridPeer(c);
      case TControlKind::SpeedButton: return CreateSpeedButtonPeer(c);
      default: return CreateStandardPeer(c);
    }
  }
  std::unique_ptr<TWaitWindowPeer> CreateWaitWindowPeer(TWaitWindow& w) override {
    return CreateWaitPeer(w);
  }
  TUiDialogs& Dialogs() override { return *dialogs_; }
  int ScreenHeight() const override { return GetSystemMetrics(SM_CYSCREEN); }

 private:
  std::unique_ptr<TUiDialogs> dialogs_;
};

}  // namespace win32

std::unique_ptr<TUiBackend> CreateWin32Backend() { return std::make_unique<win32::TWin32Backend>(); }

}  // namespace carvina

#endif  // _WIN32
