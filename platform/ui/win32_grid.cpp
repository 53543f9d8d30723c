// Win32 backend: the data grid, a window of our own class that paints only
// the rows on screen (a result of 100 000 rows costs what one screen costs)
// with a system edit laid over the current cell while it is edited. The
// editing rules are the portable grid's; this file only draws and passes on
// the mouse and the keyboard.
#ifdef _WIN32

#include <algorithm>

#include "platform/ui/dbctrls.h"
#include "platform/ui/win32_ui.h"
#include "platform/sys/errors.h"

namespace carvina {
namespace win32 {

namespace {

constexpr int kIndicatorWidth = 11;
constexpr int kResizeMargin = 3;

class TGridPeer : public TWin32Peer {
 public:
  using TWin32Peer::TWin32Peer;
  TDBGrid& Grid() { return static_cast<TDBGrid&>(control_); }

  ~TGridPeer() override {
    if (editor_ && IsWindow(editor_)) {
      Forget(editor_);
      DestroyWindow(editor_);
    }
    if (titleFont_) DeleteObject(titleFont_);
    if (editorFont_) DeleteObject(editorFont_);
  }

  HWND CreateWindowFor(HWND parent) override {
    return MakeWindow(WS_EX_CLIENTEDGE, kGridClass,
                      WS_CHILD | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | WS_CLIPCHILDREN, parent);
  }
  void AfterCreate() override { Refresh(); }

  HWND FocusWindow() const override {
    return editor_ && IsWindowVisible(editor_) ? editor_ : hwnd_;
  }

  void ItemsChanged() override { Refresh(); }
  void ItemIndexChanged() override {
    KeepColumnInView();
    Refresh();
  }
  void StyleChanged() override {
    TWin32Peer::StyleChanged();
    if (titleFont_) DeleteObject(titleFont_);
    titleFont_ = nullptr;
    Refresh();
  }
  void TextChanged() override { UpdateEditor(); }
  void BoundsChanged() override {
    TWin32Peer::BoundsChanged();
    Refresh();
  }

  void Command(HWND from, WORD code) override {
    if (from == editor_ && code == EN_CHANGE && !settingText_)
      Grid().DoEditorTextChanged(WindowText(editor_));
  }

  HBRUSH CtlColor(HDC dc) override {
    SetTextColor(dc, ColorRef(Grid().ColumnFont(Grid().SelectedIndex()).Color,
                              GetSysColor(COLOR_WINDOWTEXT)));
    SetBkColor(dc, BackColor());
    return BackBrush();
  }

  LRESULT Message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
    if (Target() == editor_ && editor_) return EditorMessage(msg, wp, lp, handled);
    if (LRESULT r; SelfPaintMessage(hwnd_, msg, r, [this](HDC dc) { Paint(dc); })) {
      handled = true;
      return r;
    }
    switch (msg) {
      case WM_GETDLGCODE:
        handled = true;
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
      case WM_SETFOCUS:
        control_.DoFocused();
        if (editor_ && IsWindowVisible(editor_)) ::SetFocus(editor_);
        InvalidateRect(hwnd_, nullptr, FALSE);
        handled = true;
        return 0;
      case WM_KILLFOCUS:
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      case WM_SIZE:
        Refresh();
        return 0;
      case WM_KEYDOWN:
        if (PageKey(control_, static_cast<uint16_t>(wp), KeyShift())) {
          handled = true;
          return 0;
        }
        if (wp == VK_TAB && !(Grid().Options() & dgTabs))
          return TWin32Peer::Message(msg, wp, lp, handled);
        control_.DoKeyDown(static_cast<uint16_t>(wp), KeyShift());
        handled = true;
        return 0;
      case WM_CHAR: {
        handled = true;
        char c;
        if (wp >= 32 && UnicodeToCp1252(static_cast<char32_t>(wp), c)) Grid().DoCharTyped(c);
        return 0;
      }
      case WM_VSCROLL:
        VScroll(LOWORD(wp));
        handled = true;
        return 0;
      case WM_HSCROLL:
        HScroll(LOWORD(wp));
        handled = true;
        return 0;
      case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
        if (notches) Grid().DoScrollBy(-notches);
        handled = true;
        return 0;
      }
      case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT && ResizeColumnAt(CursorPos()) >= 0) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
          handled = true;
          return TRUE;
        }
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        MouseDown(msg == WM_LBUTTONDBLCLK, lp);
        handled = true;
        return 0;
      case WM_MOUSEMOVE:
        if (resizing_ >= 0) {
          const int x = static_cast<short>(LOWORD(lp));
          SetColumnWidth(resizing_, std::max(8, x - ColumnLeft(resizing_)));
        }
        return 0;
      case WM_LBUTTONUP:
        if (resizing_ >= 0) {
          resizing_ = -1;
          ReleaseCapture();
        }
        return 0;
      default:
        return TWin32Peer::Message(msg, wp, lp, handled);
    }
  }

 private:
  // ---- Geometry ----
  int IndicatorWidth() { return (Grid().Options() & dgIndicator) ? kIndicatorWidth : 0; }
  int ColumnLeft(int col) {
    int x = IndicatorWidth();
    for (int c = leftCol_; c < col; ++c) x += Grid().ColumnWidth(c) + 1;
    return x;
  }
  RECT CellRect(int row, int col) {
    const int y = Grid().TitleHeight() + (row - Grid().TopRow()) * Grid().RowHeight();
    const int x = ColumnLeft(col);
    return RECT{x, y, x + Grid().ColumnWidth(col), y + Grid().RowHeight() - 1};
  }
  POINT CursorPos() {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(hwnd_, &p);
    return p;
  }
  // The column whose right border is under a title point, or -1.
  int ResizeColumnAt(POINT p) {
    if (!(Grid().Options() & dgColumnResize) || !(Grid().Options() & dgTitles) ||
        p.y >= Grid().TitleHeight())
      return -1;
    for (int c = leftCol_; c < Grid().ColumnCount(); ++c) {
      const int right = ColumnLeft(c) + Grid().ColumnWidth(c);
      if (std::abs(p.x - right) <= kResizeMargin) return c;
    }
    return -1;
  }
  void SetColumnWidth(int col, int width) {
    auto& cols = Grid().Columns();
    if (col < static_cast<int>(cols.size())) cols[static_cast<size_t>(col)].Width = width;
    Refresh();
  }
  // The first column on screen when scrolled right as far as it goes: the
  // last column ends at the right edge, no empty area after it.
  int MaxLeftCol() {
    const int last = Grid().ColumnCount() - 1;
    if (last <= 0) return 0;
    RECT r;
    GetClientRect(hwnd_, &r);
    const int room = r.right - IndicatorWidth();
    int c = last, used = Grid().ColumnWidth(last) + 1;
    while (c > 0 && used + Grid().ColumnWidth(c - 1) + 1 <= room) used += Grid().ColumnWidth(--c) + 1;
    return c;
  }
  void KeepColumnInView() {
    const int col = Grid().SelectedIndex();
    if (col < leftCol_) leftCol_ = col;
    RECT r;
    GetClientRect(hwnd_, &r);
    while (leftCol_ < col && ColumnLeft(col) + Grid().ColumnWidth(col) > r.right) ++leftCol_;
  }

  // ---- Scrolling and the editor follow the data ----
  void Refresh() {
    if (!hwnd_) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE | SIF_DISABLENOSCROLL;
    const int rows = Grid().RowCount();
    si.nMin = 0;
    si.nMax = std::max(0, rows - 1);
    si.nPage = 1;
    si.nPos = std::max(0, Grid().CurrentRow());
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
    // Sideways only when the columns do not fit.
    RECT client;
    GetClientRect(hwnd_, &client);
    const int cols = Grid().ColumnCount();
    const int maxLeft = MaxLeftCol();
    // A wider client (the window grew) may show more columns at the end.
    leftCol_ = std::min(leftCol_, maxLeft);
    const bool wide = leftCol_ > 0 || (cols > 0 && ColumnLeft(cols - 1) + Grid().ColumnWidth(cols - 1) > client.right);
    SCROLLINFO sh{};
    sh.cbSize = sizeof sh;
    sh.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    sh.nMin = 0;
    sh.nMax = wide ? std::max(leftCol_, maxLeft) : 0;
    sh.nPage = wide ? 1 : 2;
    sh.nPos = leftCol_;
    SetScrollInfo(hwnd_, SB_HORZ, &sh, TRUE);
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateEditor();
  }

  void VScroll(WORD code) {
    const int page = Grid().VisibleRowCount();
    switch (code) {
      case SB_LINEUP: Grid().DoScrollBy(-1); break;
      case SB_LINEDOWN: Grid().DoScrollBy(1); break;
      case SB_PAGEUP: Grid().DoScrollBy(-page); break;
      case SB_PAGEDOWN: Grid().DoScrollBy(page); break;
      case SB_TOP: Grid().DoScrollTo(0); break;
      case SB_BOTTOM: Grid().DoScrollTo(Grid().RowCount() - 1); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        // The 32-bit position: 16 bits would stop at row 65 535.
        SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS;
        GetScrollInfo(hwnd_, SB_VERT, &si);
        Grid().DoScrollTo(si.nTrackPos);
        break;
      }
      default: break;
    }
  }

  void HScroll(WORD code) {
    const int last = MaxLeftCol();
    if (code == SB_LINELEFT || code == SB_PAGELEFT) leftCol_ = std::max(0, leftCol_ - 1);
    if (code == SB_LINERIGHT || code == SB_PAGERIGHT) leftCol_ = std::min(last, leftCol_ + 1);
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
      SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd_, SB_HORZ, &si);
      leftCol_ = std::clamp(si.nTrackPos, 0, last);
    }
    Refresh();
  }

  void MouseDown(bool dbl, LPARAM lp) {
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (!dbl) {
      int c = ResizeColumnAt(p);
      if (c >= 0) {
        resizing_ = c;
        SetCapture(hwnd_);
        return;
      }
    }
    if (p.y < Grid().TitleHeight()) {
      control_.SetFocus();
      return;
    }
    const int row = Grid().TopRow() + (p.y - Grid().TitleHeight()) / Grid().RowHeight();
    int col = -1;
    for (int c = leftCol_; c < Grid().ColumnCount(); ++c) {
      if (p.x >= ColumnLeft(c) && p.x < ColumnLeft(c) + Grid().ColumnWidth(c) + 1) {
        col = c;
        break;
      }
    }
    if (row >= Grid().RowCount() || col < 0) {
      control_.SetFocus();
      if (dbl) control_.DoDblClick();
      return;
    }
    dbl ? Grid().DoCellDblClicked(row, col) : Grid().DoCellClicked(row, col);
  }

  void UpdateEditor() {
    if (!hwnd_) return;
    const int row = Grid().CurrentRow();
    const int col = Grid().SelectedIndex();
    const bool show = Grid().EditorMode() && row >= Grid().TopRow() &&
                      row < Grid().TopRow() + Grid().VisibleRowCount();
    if (!show) {
      if (editor_ && IsWindowVisible(editor_)) {
        const bool hadFocus = GetFocus() == editor_;
        ShowWindow(editor_, SW_HIDE);
        if (hadFocus) ::SetFocus(hwnd_);
      }
      return;
    }
    if (!editor_) {
      editor_ = CreateWindowExW(0, L"Edit", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, hwnd_,
                                nullptr, ModuleInstance(), nullptr);
      if (!editor_) return;
      Adopt(editor_);
    }
    RECT r = CellRect(row, col);
    MoveWindow(editor_, r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1, TRUE);
    if (editorFont_) DeleteObject(editorFont_);
    editorFont_ = MakeFont(Grid().ColumnFont(col));
    SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(editorFont_), FALSE);
    if (WindowText(editor_) != Grid().EditorText()) {
      settingText_ = true;
      SetWindowTextW(editor_, W(Grid().EditorText()).c_str());
      settingText_ = false;
      const auto n = static_cast<LPARAM>(GetWindowTextLengthW(editor_));
      SendMessageW(editor_, EM_SETSEL, static_cast<WPARAM>(n), n);
    }
    const bool focused = GetFocus() == hwnd_ || GetFocus() == editor_;
    ShowWindow(editor_, SW_SHOWNA);
    if (focused) ::SetFocus(editor_);
  }

  LRESULT EditorMessage(UINT msg, WPARAM wp, LPARAM /*lp*/, bool& handled) {
    switch (msg) {
      case WM_GETDLGCODE:
        handled = true;
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
      case WM_SETFOCUS:
        control_.DoFocused();
        return 0;
      case WM_KEYDOWN: {
        const TShiftState shift = KeyShift();
        if (!GridKey(static_cast<UINT>(wp), shift)) return 0;  // the edit's own key
        handled = true;
        if (PageKey(control_, static_cast<uint16_t>(wp), shift)) return 0;
        control_.DoKeyDown(static_cast<uint16_t>(wp), shift);
        handled = true;
        return 0;
      }
      case WM_CHAR:
        if (wp == '\r' || wp == '\t' || wp == 27) handled = true;
        return 0;
      case WM_NCDESTROY:
        WindowDestroyed(editor_);
        editor_ = nullptr;
        return 0;
      default:
        return 0;
    }
  }

  // Keys the grid takes from its editor; the rest edit the text.
  bool GridKey(UINT key, TShiftState shift) {
    switch (key) {
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_TAB: case VK_RETURN:
      case VK_ESCAPE: case VK_INSERT: case VK_F2:
        return true;
      case VK_DELETE: case VK_HOME: case VK_END:
        return (shift & ssCtrl) != 0;
      case VK_LEFT: case VK_RIGHT: {
        // At the edge of the text the arrows go on to the next cell.
        DWORD a = 0, b = 0;
        SendMessageW(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        const DWORD n = static_cast<DWORD>(GetWindowTextLengthW(editor_));
        return a == b && ((key == VK_LEFT && a == 0) || (key == VK_RIGHT && a == n));
      }
      default:
        return false;
    }
  }

  // ---- Painting ----
  HFONT TitleFontHandle() {
    if (!titleFont_) titleFont_ = MakeFont(Grid().TitleFont());
    return titleFont_;
  }

  void Paint(HDC target) {
    RECT client;
    GetClientRect(hwnd_, &client);
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    FillRect(dc, &client, BackBrush());
    SetBkMode(dc, TRANSPARENT);
    try {
      PaintCells(dc, client);
    } catch (const Exception&) {
      // A row that cannot be read is left blank; the next change repaints.
    }
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
  }

  void PaintCells(HDC dc, const RECT& client) {
    TDBGrid& g = Grid();
    const TDBGridOptions opt = g.Options();
    const int cols = g.ColumnCount();
    const int titleH = g.TitleHeight();
    const int rowH = g.RowHeight();
    const bool focused = GetFocus() == hwnd_ || (editor_ && GetFocus() == editor_);
    HPEN linePen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, linePen);

    if (opt & dgTitles) {
      HGDIOBJ oldFont = SelectObject(dc, TitleFontHandle());
      RECT ind{0, 0, IndicatorWidth(), titleH};
      if (ind.right > 0) {
        FillRect(dc, &ind, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &ind, BDR_RAISEDINNER, BF_RECT);
      }
      for (int c = leftCol_; c < cols; ++c) {
        RECT r{ColumnLeft(c), 0, ColumnLeft(c) + g.ColumnWidth(c) + 1, titleH};
        if (r.left > client.right) break;
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        // A column's own title font (bold "CIDADE", "UF"), else the grid's.
        const TFont& tf = g.TitleFont(c);
        HFONT own = tf == g.TitleFont() ? nullptr : MakeFont(tf);
        SelectObject(dc, own ? own : TitleFontHandle());
        SetTextColor(dc, ColorRef(tf.Color, GetSysColor(COLOR_BTNTEXT)));
        std::wstring t = W(g.ColumnTitle(c));
        RECT tr{r.left + 2, r.top, r.right - 2, r.bottom};
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (own) {
          SelectObject(dc, TitleFontHandle());
          DeleteObject(own);
        }
      }
      SelectObject(dc, oldFont);
    }

    const int rows = g.RowCount();
    const int current = g.CurrentRow();
    const int last = std::min(rows, g.TopRow() + g.VisibleRowCount() + 1);
    for (int row = g.TopRow(); row < last; ++row) {
      const int y = titleH + (row - g.TopRow()) * rowH;
      if (IndicatorWidth()) {
        RECT ind{0, y, IndicatorWidth(), y + rowH};
        FillRect(dc, &ind, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &ind, BDR_RAISEDINNER, BF_RECT);
        if (row == current) DrawIndicator(dc, ind);
      }
      for (int c = leftCol_; c < cols; ++c) {
        RECT r{ColumnLeft(c), y, ColumnLeft(c) + g.ColumnWidth(c), y + rowH - 1};
        if (r.left > client.right) break;
        const bool selected = row == current && (c == g.SelectedIndex() || (opt & dgRowSelect)) &&
                              (focused || (opt & dgAlwaysShowSelection));
        RECT fill = r;
        fill.right += 1;
        fill.bottom += 1;
        if (selected) FillRect(dc, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
        HFONT f = MakeFont(g.ColumnFont(c));
        HGDIOBJ oldFont = SelectObject(dc, f);
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                  : ColorRef(g.ColumnFont(c).Color, GetSysColor(COLOR_WINDOWTEXT)));
        std::wstring t = W(g.CellText(row, c));
        RECT tr{r.left + 2, r.top, r.right - 2, r.bottom};
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        DeleteObject(f);
        if (opt & dgColLines) {
          MoveToEx(dc, r.right, r.top, nullptr);
          LineTo(dc, r.right, r.bottom + 1);
        }
        if (opt & dgRowLines) {
          MoveToEx(dc, r.left, r.bottom, nullptr);
          LineTo(dc, r.right + 1, r.bottom);
        }
      }
    }
    SelectObject(dc, oldPen);
    DeleteObject(linePen);
  }

  // The row indicator: an arrow when browsing, an I while editing, a star
  // on a new row.
  void DrawIndicator(HDC dc, const RECT& r) {
    TDataSet* ds = Grid().DataSet();
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    if (ds && ds->State() == dsInsert) {
      TextOutW(dc, cx - 3, cy - 7, L"*", 1);
    } else if (ds && ds->State() == dsEdit) {
      TextOutW(dc, cx - 2, cy - 7, L"I", 1);
    } else {
      POINT tri[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Polygon(dc, tri, 3);
      SelectObject(dc, oldBrush);
    }
  }

  HWND editor_ = nullptr;
  HFONT editorFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  int leftCol_ = 0;     // first column on screen
  int resizing_ = -1;   // the column whose border is being dragged
};

}  // namespace

std::unique_ptr<TWin32Peer> CreateGridPeer(TControl& c) { return std::make_unique<TGridPeer>(c); }

}  // namespace win32
}  // namespace carvina

#endif  // _WIN32
