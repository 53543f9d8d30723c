// Win32 backend: the form and the standard controls.
//
// Sections: the form (our class, also as a child of a foreign window);
// containers (panel, group box, tab sheet: our class, painted here); the
// page control (SysTabControl32); label, edit, button, list box, combo box
// and spin edit (system controls, subclassed).
#ifdef _WIN32

#include <algorithm>

#include "platform/ui/dbctrls.h"
#include "platform/ui/entry_guard.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/win32_ui.h"

namespace carvina {
namespace win32 {

namespace {

// A window of its own to post the release of forms to, so a form without
// a window yet can be freed all the same.
HWND ReleaseWindow() {
  static HWND h = [] {
    RegisterClasses();
    return CreateWindowExW(0, kPanelClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           ModuleInstance(), nullptr);
  }();
  return h;
}

// ---- The form ---------------------------------------------------------------------

class TFormPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TForm& Form() { return static_cast<TForm&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    DWORD style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    const bool borderless = Form().BorderStyle() == TFormBorderStyle::bsNone;
    if (parent) {
      // Inside the host's window: a child that the host's loop drives.
      style |= WS_CHILD;
      if (!borderless) style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    } else {
      style |= borderless ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    }
    HWND h = MakeWindow(WS_EX_CONTROLPARENT, kFormClass, style, parent);
    if (h && !parent && !borderless) {
      // The stored size is the client area.
      RECT r{0, 0, control_.Width(), control_.Height()};
      AdjustWindowRectEx(&r, style, FALSE, WS_EX_CONTROLPARENT);
      SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return h;
  }

  void ParentChanged() override {
    // A new host window: the window is made again under it.
    if (hwnd_ && GetParent(hwnd_) != reinterpret_cast<HWND>(Form().ParentWindow())) {
      HWND old = hwnd_;
      SetWindowLongPtrW(old, GWLP_USERDATA, 0);
      WindowDestroyed(old);
      DestroyWindow(old);  // the children's peers hear of theirs going
    }
    if (Form().ParentWindow() || control_.Visible()) HandleNeeded();
  }

  void VisibleChanged() override {
    if (control_.Visible()) {
      HandleNeeded();
      if (!hwnd_) return;
      const bool maximized = Form().WindowState() == TWindowState::wsMaximized;
      ShowWindow(hwnd_, maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
      HWND parent = GetParent(hwnd_);
      if (maximized && parent && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD)) {
        // Fill the host's client area even where a child cannot be maximized.
        RECT pr;
        GetClientRect(parent, &pr);
        RECT r;
        GetWindowRect(hwnd_, &r);
        if (r.right - r.left != pr.right || r.bottom - r.top != pr.bottom)
          MoveWindow(hwnd_, 0, 0, pr.right, pr.bottom, TRUE);
      }
      UpdateWindow(hwnd_);
    } else if (hwnd_) {
      ShowWindow(hwnd_, SW_HIDE);
    }
  }

  void StyleChanged() override {
    TWin32Peer::StyleChanged();
    if (hwnd_ && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD)) {
      // A border style set after the window was made: give the child the
      // frame it asks for now.
      const LONG_PTR frame = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
      LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
      LONG_PTR want = Form().BorderStyle() == TFormBorderStyle::bsNone ? (style & ~frame)
                                                                        : (style | frame);
      if (want != style) {
        SetWindowLongPtrW(hwnd_, GWL_STYLE, want);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      }
    }
    if (hwnd_ && control_.Visible()) VisibleChanged();
  }

  void ReleaseQueued() override { PostRelease(); }

  bool RunModal() override {
    HandleNeeded();
    if (!hwnd_) return false;
    HWND owner = GetActiveWindow();
    if (owner == hwnd_) owner = nullptr;
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    if (owner) EnableWindow(owner, FALSE);
    {
      // The loop dispatches the host's messages as well: they run with the
      // host's control words, ours come back with each entry.
      TLeaveGuard leave;
      MSG m;
      while (Form().ModalResult() == mrNone && IsWindow(hwnd_) && IsWindowVisible(hwnd_)) {
        BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
          PostQuitMessage(static_cast<int>(m.wParam));  // the loop above ours must see it
          break;
        }
        if (got < 0) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    if (owner) {
      EnableWindow(owner, TRUE);
      SetActiveWindow(owner);
    }
    if (Form().ModalResult() == mrNone) Form().SetModalResult(mrCancel);
    return true;
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    switch (msg) {
      case WM_SIZE:
      case WM_MOVE: {
        RECT r;
        GetWindowRect(hwnd_, &r);
        if (HWND parent = GetParent(hwnd_); parent && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CHILD))
          MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
        control_.DoBoundsChanged(r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
      }
      case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd_, &r);
        PaintBackground(reinterpret_cast<HDC>(wp), r);
        handled = true;
        return 1;
      }
      case WM_CLOSE:
        Form().Close();
        handled = true;
        return 0;
      case WM_ACTIVATE:
        // Back to the control that had the focus, as the platform's forms do.
        if (LOWORD(wp) != WA_INACTIVE) {
          if (TControl* a = Form().ActiveControl()) {
            a->SetFocus();
            handled = true;
          }
        }
        return 0;
      case WM_SETFOCUS:
        if (TControl* a = Form().ActiveControl()) a->SetFocus();
        handled = true;
        return 0;
      default:
        return TWin32Peer::Message(msg, wp, lp, handled);
    }
  }
};

// ---- Containers -------------------------------------------------------------------------

class TContainerPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;

  HWND CreateWindowFor(HWND parent) override {
    return MakeWindow(WS_EX_CONTROLPARENT, kPanelClass,
                      WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, parent);
  }

  void TextChanged() override {
    TWin32Peer::TextChanged();
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
    // A page's caption is its tab's.
    if (control_.Kind() == TControlKind::TabSheet && control_.Parent())
      control_.Parent()->Peer().ItemsChanged();
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (LRESULT r; SelfPaintMessage(hwnd_, msg, r, [this](HDC dc) { Paint(dc); })) {
      handled = true;
      return r;
    }
    switch (msg) {
      default:
        return TWin32Peer::Message(msg, wp, lp, handled);
    }
  }

 private:
  static UINT Edge(TBevelCut b, bool inner) {
    if (b == TBevelCut::bvRaised) return inner ? BDR_RAISEDINNER : BDR_RAISEDOUTER;
    if (b == TBevelCut::bvLowered) return inner ? BDR_SUNKENINNER : BDR_SUNKENOUTER;
    return 0;
  }

  void Paint(HDC dc) {
    RECT r;
    GetClientRect(hwnd_, &r);
    PaintBackground(dc, r);
    HGDIOBJ oldFont = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorRef(control_.Font().Color, GetSysColor(COLOR_WINDOWTEXT)));
    std::wstring text = W(control_.Text());
    if (control_.Kind() == TControlKind::Panel) {
      auto& p = static_cast<TPanel&>(control_);
      if (p.BorderStyle() == TBorderStyle::bsSingle) {
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        InflateRect(&r, -1, -1);
      }
      if (UINT e = Edge(p.BevelOuter(), false)) DrawEdge(dc, &r, e, BF_RECT | BF_ADJUST);
      if (UINT e = Edge(p.BevelInner(), true)) DrawEdge(dc, &r, e, BF_RECT | BF_ADJUST);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (control_.Kind() == TControlKind::GroupBox) {
      TEXTMETRICW tm;
      GetTextMetricsW(dc, &tm);
      RECT frame = r;
      frame.top += tm.tmHeight / 2;
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      if (!text.empty()) {
        SIZE sz;
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
        RECT t{8, 0, 8 + sz.cx + 4, tm.tmHeight};
        PaintBackground(dc, t);
        TextOutW(dc, 10, 0, text.c_str(), static_cast<int>(text.size()));
      }
    }
    SelectObject(dc, oldFont);
  }
};

// ---- Page control -------------------------------------------------------------------------

class TPageControlPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TPageControl& Pages() { return static_cast<TPageControl&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    HWND h = MakeWindow(0, WC_TABCONTROLW,
                        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP, parent);
    if (h) Adopt(h);
    return h;
  }
  void AfterCreate() override { ItemsChanged(); }

  void ItemsChanged() override {
    if (!hwnd_) return;
    TabCtrl_DeleteAllItems(hwnd_);
    for (int i = 0; i < Pages().PageCount(); ++i) {
      std::wstring caption = W(Pages().Pages(i)->Caption());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      SendMessageW(hwnd_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    PageChanged();
  }

  void PageChanged() override {
    if (!hwnd_) return;
    TabCtrl_SetCurSel(hwnd_, Pages().ActivePageIndex());
    Layout();
  }

  void BoundsChanged() override {
    TWin32Peer::BoundsChanged();
    Layout();
  }

  LRESULT Notify(NMHDR* nm) override {
    if (nm->code == TCN_SELCHANGE) Pages().DoTabSelected(TabCtrl_GetCurSel(hwnd_));
    return 0;
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (msg == WM_SIZE) Layout();
    return TWin32Peer::Message(msg, wp, lp, handled);
  }

 private:
  // The pages fill the tab control's display area.
  void Layout() {
    RECT r;
    GetClientRect(hwnd_, &r);
    TabCtrl_AdjustRect(hwnd_, FALSE, &r);
    for (int i = 0; i < Pages().PageCount(); ++i)
      Pages().Pages(i)->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
};

// ---- Label, edit, button ---------------------------------------------------------------------

class TLabelPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  HWND CreateWindowFor(HWND parent) override {
    // "&" is drawn as itself unless the label asks for an accelerator: a
    // label that shows data ("BRAGANÇA & CIA") must not underline the next letter.
    HWND h = MakeWindow(0, L"Static", WS_CHILD | SS_LEFT | PrefixStyle(), parent);
    if (h) Adopt(h);
    return h;
  }
  void StyleChanged() override {
    if (hwnd_) {
      const LONG_PTR s = GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_NOPREFIX);
      SetWindowLongPtrW(hwnd_, GWL_STYLE, s | PrefixStyle());
    }
    TWin32Peer::StyleChanged();
  }
  void TextChanged() override {
    TWin32Peer::TextChanged();
    InvalidateBehind();
  }
  HBRUSH CtlColor(HDC dc) override {
    SetTextColor(dc, ColorRef(control_.Font().Color, GetSysColor(COLOR_WINDOWTEXT)));
    if (static_cast<TLabel&>(control_).Transparent() && control_.Parent()) {
      SetBkMode(dc, TRANSPARENT);
      return static_cast<TWin32Peer&>(control_.Parent()->Peer()).CtlColorBrush();
    }
    SetBkColor(dc, BackColor());
    return BackBrush();
  }

 private:
  DWORD PrefixStyle() { return static_cast<TLabel&>(control_).ShowAccelChar() ? 0 : SS_NOPREFIX; }
  // A see-through label shows its parent: the old text must go with it.
  void InvalidateBehind() {
    if (!hwnd_) return;
    RECT r;
    GetWindowRect(hwnd_, &r);
    HWND parent = GetParent(hwnd_);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(parent, &r, TRUE);
  }
};

class TEditPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TEdit& Edit() { return static_cast<TEdit&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    HWND h = MakeWindow(WS_EX_CLIENTEDGE, L"Edit", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | Style(),
                        parent);
    if (h) Adopt(h);
    return h;
  }
  void AfterCreate() override {
    if (Edit().MaxLength() > 0) SendMessageW(hwnd_, EM_SETLIMITTEXT, Edit().MaxLength(), 0);
    SendMessageW(hwnd_, EM_SETREADONLY, Edit().ReadOnly(), 0);
  }

  void StyleChanged() override {
    if (hwnd_) {
      LONG_PTR s = GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~static_cast<LONG_PTR>(ES_UPPERCASE | ES_LOWERCASE);
      SetWindowLongPtrW(hwnd_, GWL_STYLE, s | Style());
      SendMessageW(hwnd_, EM_SETREADONLY, Edit().ReadOnly(), 0);
    }
    TWin32Peer::StyleChanged();
  }

  void SelectAll() override {
    if (hwnd_) SendMessageW(hwnd_, EM_SETSEL, Edit().SelStart(), Edit().SelStart() + Edit().SelLength());
  }

  void Command(HWND, WORD code) override {
    if (code != EN_CHANGE || settingText_) return;
    control_.DoTextChanged(WindowText(hwnd_));
    SyncSelection();
  }

  HBRUSH CtlColor(HDC dc) override {
    SetTextColor(dc, ColorRef(control_.Font().Color, GetSysColor(COLOR_WINDOWTEXT)));
    COLORREF back = ColorRef(control_.Color(), GetSysColor(COLOR_WINDOW));
    SetBkColor(dc, back);
    return OwnBrush(back);
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (msg == WM_LBUTTONDOWN && GetFocus() != hwnd_) {
      // A click that enters the edit puts the caret where it points: the
      // selection of the whole text on entering is for the keyboard.
      LRESULT r;
      {
        TLeaveGuard leave;
        r = DefSubclassProc(hwnd_, msg, wp, lp);
      }
      handled = true;
      const LRESULT at = SendMessageW(hwnd_, EM_CHARFROMPOS, 0, lp);
      const auto pos = static_cast<WPARAM>(LOWORD(at));
      SendMessageW(hwnd_, EM_SETSEL, pos, static_cast<LPARAM>(pos));
      SyncSelection();
      return r;
    }
    LRESULT r = TWin32Peer::Message(msg, wp, lp, handled);
    if (msg == WM_KEYUP || msg == WM_LBUTTONUP) SyncSelection();
    return r;
  }

 protected:
  DWORD Style() {
    switch (Edit().CharCase()) {
      case TEditCharCase::ecUpperCase: return ES_UPPERCASE;
      case TEditCharCase::ecLowerCase: return ES_LOWERCASE;
      default: return 0;
    }
  }
  void SyncSelection() {
    DWORD a = 0, b = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    Edit().DoSelectionChanged(static_cast<int>(a), static_cast<int>(b - a));
  }
  HBRUSH OwnBrush(COLORREF c) {
    if (!editBrush_ || c != editColor_) {
      if (editBrush_) DeleteObject(editBrush_);
      editBrush_ = CreateSolidBrush(c);
      editColor_ = c;
    }
    return editBrush_;
  }

 public:
  ~TEditPeer() override {
    if (editBrush_) DeleteObject(editBrush_);
  }

 private:
  HBRUSH editBrush_ = nullptr;
  COLORREF editColor_ = CLR_INVALID;
};

class TSpinEditPeer : public TEditPeer {
 public:
  using TEditPeer::TEditPeer;
  TSpinEdit& Spin() { return static_cast<TSpinEdit&>(control_); }

  ~TSpinEditPeer() override {
    if (updown_ && IsWindow(updown_)) {
      Forget(updown_);
      DestroyWindow(updown_);
    }
  }

  void AfterCreate() override {
    TEditPeer::AfterCreate();
    updown_ = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | UDS_ALIGNRIGHT, 0, 0, 0, 0,
                              GetParent(hwnd_), nullptr, ModuleInstance(), nullptr);
    if (!updown_) return;
    Adopt(updown_);
    // A range that runs upwards, so the up arrow reports +1.
    SendMessageW(updown_, UDM_SETRANGE32, 0, 100);
    SendMessageW(updown_, UDM_SETPOS32, 0, 50);
    Align();
  }
  void BoundsChanged() override {
    TEditPeer::BoundsChanged();
    Align();
  }
  void VisibleChanged() override {
    TEditPeer::VisibleChanged();
    if (updown_) ShowWindow(updown_, ShouldShow() ? SW_SHOWNA : SW_HIDE);
  }
  LRESULT Notify(NMHDR* nm) override {
    if (nm->hwndFrom == updown_ && nm->code == UDN_DELTAPOS) {
      Spin().DoSpin(reinterpret_cast<NMUPDOWN*>(nm)->iDelta);
      return 1;  // the arrows keep no position of their own
    }
    return 0;
  }
  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN)) {
      if (control_.DoKeyDown(static_cast<uint16_t>(wp), KeyShift()))
        Spin().DoSpin(wp == VK_UP ? 1 : -1);
      handled = true;
      return 0;
    }
    return TEditPeer::Message(msg, wp, lp, handled);
  }

 private:
  void Align() {
    if (!updown_ || !hwnd_) return;
    // The buddy gives up the arrows' width on its right.
    SendMessageW(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd_), 0);
    ShowWindow(updown_, ShouldShow() ? SW_SHOWNA : SW_HIDE);
  }
  HWND updown_ = nullptr;
};

class TButtonPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  HWND CreateWindowFor(HWND parent) override {
    HWND h = MakeWindow(0, L"Button", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, parent);
    if (h) Adopt(h);
    return h;
  }
  void Command(HWND, WORD code) override {
    if (code == BN_CLICKED) control_.DoClick();
  }
  HBRUSH CtlColor(HDC) override { return nullptr; }
};

// ---- List box, lookup combo box ---------------------------------------------------------------

class TListBoxPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TListBox& List() { return static_cast<TListBox&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    HWND h = MakeWindow(WS_EX_CLIENTEDGE, L"ListBox",
                        WS_CHILD | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                        parent);
    if (h) Adopt(h);
    return h;
  }
  void AfterCreate() override { ItemsChanged(); }

  void ItemsChanged() override {
    if (!hwnd_) return;
    SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
    for (const std::string& s : List().Items().Lines())
      SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(s).c_str()));
    SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(List().ItemIndex()), 0);
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  void ItemIndexChanged() override {
    if (hwnd_) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(List().ItemIndex()), 0);
  }
  void Command(HWND, WORD code) override {
    if (code == LBN_SELCHANGE)
      List().DoItemSelected(static_cast<int>(SendMessageW(hwnd_, LB_GETCURSEL, 0, 0)));
    else if (code == LBN_DBLCLK)
      control_.DoDblClick();
  }
  HBRUSH CtlColor(HDC dc) override {
    SetTextColor(dc, ColorRef(control_.Font().Color, GetSysColor(COLOR_WINDOWTEXT)));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
};

class TLookupPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TDBLookupComboBox& Box() { return static_cast<TDBLookupComboBox&>(control_); }

  HWND CreateWindowFor(HWND parent) override {
    HWND h = MakeWindow(0, L"ComboBox", WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                        parent);
    if (h) {
      Adopt(h);
      // hwnd_ is set only once this returns: size this window itself, or
      // the list drops down 0 pixels high.
      Place(h);
    }
    return h;
  }
  void AfterCreate() override { ItemsChanged(); }

  void BoundsChanged() override {
    if (hwnd_) Place(hwnd_);
  }
  void ItemsChanged() override {
    if (!hwnd_) return;
    items_ = Box().ListItems();
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
    for (const std::string& s : items_)
      SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(s).c_str()));
    TextChanged();
  }
  void TextChanged() override {
    if (!hwnd_) return;
    auto it = std::find(items_.begin(), items_.end(), control_.Text());
    WPARAM i = control_.Text().empty() || it == items_.end()
                   ? static_cast<WPARAM>(-1)
                   : static_cast<WPARAM>(it - items_.begin());
    SendMessageW(hwnd_, CB_SETCURSEL, i, 0);
  }
  void Command(HWND, WORD code) override {
    if (code == CBN_SELCHANGE)
      Box().DoItemPicked(static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)));
  }
  HBRUSH CtlColor(HDC) override { return nullptr; }

 private:
  // A drop-down list's window height is the closed box plus its open list.
  void Place(HWND h) {
    MoveWindow(h, control_.Left(), control_.Top(), control_.Width(),
               control_.Height() + kListHeight, TRUE);
  }
  static constexpr int kListHeight = 200;

  std::vector<std::string> items_;  // as filled into the box
};

}  // namespace

HBRUSH TWin32Peer::CtlColorBrush() { return BackBrush(); }

void PostRelease() { PostMessageW(ReleaseWindow(), kReleaseMessage, 0, 0); }

std::unique_ptr<TWin32Peer> CreateFormPeer(TControl& c) { return std::make_unique<TFormPeer>(c); }

std::unique_ptr<TWin32Peer> CreateStandardPeer(TControl& c) {
  switch (c.Kind()) {
    case TControlKind::PageControl: return std::make_unique<TPageControlPeer>(c);
    case TControlKind::TabSheet:
    case TControlKind::Panel:
    case TControlKind::GroupBox: return std::make_unique<TContainerPeer>(c);
    case TControlKind::Label: return std::make_unique<TLabelPeer>(c);
    case TControlKind::Edit: return std::make_unique<TEditPeer>(c);
    case TControlKind::SpinEdit: return std::make_unique<TSpinEditPeer>(c);
    case TControlKind::Button: return std::make_unique<TButtonPeer>(c);
    case TControlKind::ListBox: return std::make_unique<TListBoxPeer>(c);
    case TControlKind::DBLookupComboBox: return std::make_unique<TLookupPeer>(c);
    default: return std::make_unique<TContainerPeer>(c);
  }
}

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
