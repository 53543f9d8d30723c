#ifdef _WIN32
#include "platform/report/preview_win32.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/report/canvas_gdi.h"
#include "platform/sys/cp1252.h"

namespace carvina {
namespace {

constexpr int kToolbarHeight = 34;
constexpr int kPaperGap = 10;  // pixels of grey around the sheet
constexpr double kZoomStep = 1.25;

struct PreviewState {
  const TPreparedReport* report = nullptr;
  HWND window = nullptr;
  HWND page = nullptr;
  HWND label = nullptr;
  HWND owner = nullptr;
  int current = 0;
  bool fit = true;
  double scale = 1;  // pixels per mm
  int scrollX = 0, scrollY = 0;
  bool open = true;
};

PreviewState* StateOf(HWND hwnd) {
  return reinterpret_cast<PreviewState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

double PaperW(const PreviewState& s) { return UmToMm(s.report->Page.PaperWidth); }
double PaperH(const PreviewState& s) { return UmToMm(s.report->Page.PaperHeight); }

void UpdateScroll(PreviewState& s) {
  RECT rc;
  GetClientRect(s.page, &rc);
  if (s.fit) {
    const double sx = (rc.right - 2 * kPaperGap) / PaperW(s);
    const double sy = (rc.bottom - 2 * kPaperGap) / PaperH(s);
    s.scale = std::max(0.2, std::min(sx, sy));
  }
  const int contentW = static_cast<int>(PaperW(s) * s.scale) + 2 * kPaperGap;
  const int contentH = static_cast<int>(PaperH(s) * s.scale) + 2 * kPaperGap;
  s.scrollX = std::clamp(s.scrollX, 0, std::max(0, contentW - static_cast<int>(rc.right)));
  s.scrollY = std::clamp(s.scrollY, 0, std::max(0, contentH - static_cast<int>(rc.bottom)));
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, contentW - 1, static_cast<UINT>(rc.right), s.scrollX, 0};
  SetScrollInfo(s.page, SB_HORZ, &si, TRUE);
  si.nMax = contentH - 1;
  si.nPage = static_cast<UINT>(rc.bottom);
  si.nPos = s.scrollY;
  SetScrollInfo(s.page, SB_VERT, &si, TRUE);
}

void Refresh(PreviewState& s) {
  const std::string text = "Página " + std::to_string(s.current + 1) + " de " + std::to_string(s.report->PageCount());
  SetWindowTextW(s.label, Cp1252ToUtf16(text).c_str());
  UpdateScroll(s);
  InvalidateRect(s.page, nullptr, FALSE);
}

void GoTo(PreviewState& s, int page) {
  s.current = std::clamp(page, 0, std::max(0, s.report->PageCount() - 1));
  s.scrollY = 0;
  Refresh(s);
}

void Zoom(PreviewState& s, double factor) {
  s.fit = false;
  s.scale = std::clamp(s.scale * factor, 0.5, 40.0);
  Refresh(s);
}

void PaintPage(PreviewState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(s.page, &ps);
  RECT rc;
  GetClientRect(s.page, &rc);
  // Drawn off screen and copied at once, against flicker.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, std::max(1L, rc.right), std::max(1L, rc.bottom));
  HGDIOBJ old = SelectObject(mem, bmp);
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(mem, &rc, grey);
  DeleteObject(grey);
  const int paperW = static_cast<int>(PaperW(s) * s.scale);
  int ox = kPaperGap - s.scrollX;
  if (paperW + 2 * kPaperGap < rc.right) ox = (rc.right - paperW) / 2;
  const int oy = kPaperGap - s.scrollY;
  if (s.report->PageCount() > 0) {
    TGdiCanvas canvas(mem, s.scale, s.scale, ox, oy);
    canvas.PaintPaper = true;
    DrawReportPage(*s.report, s.current, canvas);
  }
  BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  EndPaint(s.page, &ps);
}

void Scroll(PreviewState& s, int bar, WPARAM wp) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(s.page, bar, &si);
  int pos = si.nPos;
  switch (LOWORD(wp)) {
    case SB_LINEUP: pos -= 20; break;
    case SB_LINEDOWN: pos += 20; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  (bar == SB_VERT ? s.scrollY : s.scrollX) = pos;
  UpdateScroll(s);
  InvalidateRect(s.page, nullptr, FALSE);
}

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  PreviewState* s = StateOf(GetParent(hwnd));
  if (s) {
    switch (msg) {
      case WM_PAINT: PaintPage(*s); return 0;
      case WM_ERASEBKGND: return 1;
      case WM_VSCROLL: Scroll(*s, SB_VERT, wp); return 0;
      case WM_HSCROLL: Scroll(*s, SB_HORZ, wp); return 0;
      case WM_MOUSEWHEEL:
        s->scrollY -= GET_WHEEL_DELTA_WPARAM(wp) / 2;
        UpdateScroll(*s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_SIZE: UpdateScroll(*s); InvalidateRect(hwnd, nullptr, FALSE); return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Layout(PreviewState& s) {
  RECT rc;
  GetClientRect(s.window, &rc);
  MoveWindow(s.page, 0, kToolbarHeight, rc.right, std::max(0L, rc.bottom - kToolbarHeight), TRUE);
}

void CloseOwnerFirst(PreviewState& s) {
  // The owner comes back before the preview goes, so that Windows gives it
  // the activation instead of another application's window.
  if (s.owner) EnableWindow(s.owner, TRUE);
  DestroyWindow(s.window);
}

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  PreviewState* s = StateOf(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SIZE: Layout(*s); return 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case idPreviewFirst: GoTo(*s, 0); break;
        case idPreviewPrior: GoTo(*s, s->current - 1); break;
        case idPreviewNext: GoTo(*s, s->current + 1); break;
        case idPreviewLast: GoTo(*s, s->report->PageCount() - 1); break;
        case idPreviewZoomIn: Zoom(*s, kZoomStep); break;
        case idPreviewZoomOut: Zoom(*s, 1 / kZoomStep); break;
        case idPreviewPrint: PrintPreparedReport(*s->report, hwnd); break;
        case idPreviewClose: CloseOwnerFirst(*s); break;
      }
      return 0;
    case WM_CLOSE: CloseOwnerFirst(*s); return 0;
    case WM_DESTROY: s->open = false; return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PreviewProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kPreviewWindowClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = PageProc;
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kPreviewPageClass;
  RegisterClassExW(&wc);
  done = true;
}

HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, int x, int w, int id) {
  HWND h = CreateWindowExW(0, cls, Cp1252ToUtf16(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, 5, w, 24, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return h;
}

// Keys of the preview, whichever of its controls has the focus.
bool HandleKey(PreviewState& s, const MSG& m) {
  if (m.message != WM_KEYDOWN || (m.hwnd != s.window && !IsChild(s.window, m.hwnd))) return false;
  switch (m.wParam) {
    case VK_PRIOR: GoTo(s, s.current - 1); return true;
    case VK_NEXT: GoTo(s, s.current + 1); return true;
    case VK_HOME: GoTo(s, 0); return true;
    case VK_END: GoTo(s, s.report->PageCount() - 1); return true;
    case VK_ESCAPE: CloseOwnerFirst(s); return true;
  }
  return false;
}

}  // namespace

void TWin32Previewer::Preview(const TPreparedReport& report) {
  RegisterClasses();
  PreviewState s;
  s.report = &report;
  s.owner = GetActiveWindow();

  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = (work.right - work.left) * 4 / 5, h = (work.bottom - work.top) * 9 / 10;
  s.window = CreateWindowExW(0, kPreviewWindowClass, Cp1252ToUtf16(report.Title).c_str(), WS_OVERLAPPEDWINDOW,
                             work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
                             w, h, s.owner, nullptr, GetModuleHandleW(nullptr), &s);
  if (!s.window) throw EReportError("Não foi possível abrir a visualização do relatório");
  struct Button { int id; const char* text; int width; } buttons[] = {
      {idPreviewFirst, "Primeira", 64}, {idPreviewPrior, "Anterior", 64}, {idPreviewNext, "Próxima", 64},
      {idPreviewLast, "Última", 64},    {idPreviewZoomIn, "Zoom +", 56},  {idPreviewZoomOut, "Zoom -", 56},
      {idPreviewPrint, "Imprimir", 64}, {idPreviewClose, "Fechar", 64},
  };
  int x = 5;
  for (const Button& b : buttons) {
    Child(s.window, L"BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP, x, b.width, b.id);
    x += b.width + 4;
  }
  s.label = Child(s.window, L"STATIC", "", SS_LEFT | SS_CENTERIMAGE, x + 8, 140, idPreviewPageLabel);
  s.page = CreateWindowExW(WS_EX_CLIENTEDGE, kPreviewPageClass, L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                           0, kToolbarHeight, 10, 10, s.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(idPreviewPage)), GetModuleHandleW(nullptr),
                           nullptr);
  Layout(s);
  GoTo(s, 0);
  if (s.owner) EnableWindow(s.owner, FALSE);
  ShowWindow(s.window, SW_SHOWNORMAL);
  SetForegroundWindow(s.window);

  MSG m;
  while (s.open) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT: leave, and let the outer loop see it too
      if (IsWindow(s.window)) CloseOwnerFirst(s);
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (got < 0) break;
    if (HandleKey(s, m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (s.owner) {
    EnableWindow(s.owner, TRUE);
    SetActiveWindow(s.owner);
  }
}

bool PrintPreparedReport(const TPreparedReport& report, HWND owner) {
  const int pages = report.PageCount();
  if (pages == 0) return false;
  HGLOBAL devMode = GlobalAlloc(GHND, sizeof(DEVMODEW));
  if (auto* dm = static_cast<DEVMODEW*>(GlobalLock(devMode))) {
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_DUPLEX;
    dm->dmOrientation = report.Page.Orientation == TPaperOrientation::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm->dmPaperSize = report.Page.PaperName == "Letter" ? DMPAPER_LETTER : DMPAPER_A4;
    dm->dmCopies = 1;
    dm->dmDefaultSource = DMBIN_AUTO;
    dm->dmDuplex = DMDUP_SIMPLEX;
    GlobalUnlock(devMode);
  }
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.hDevMode = devMode;
  pd.Flags = PD_RETURNDC | PD_ALLPAGES | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
  pd.nCopies = 1;
  pd.nFromPage = 1;
  pd.nToPage = static_cast<WORD>(std::min(pages, 0xFFFF));
  pd.nMinPage = 1;
  pd.nMaxPage = pd.nToPage;
  const bool chosen = PrintDlgW(&pd) && pd.hDC;
  bool printed = false;
  if (chosen) {
    HDC dc = pd.hDC;
    int first = 0, last = pages - 1;
    if (pd.Flags & PD_PAGENUMS) {
      first = std::max(0, pd.nFromPage - 1);
      last = std::min(pages - 1, pd.nToPage - 1);
    }
    const std::wstring title = Cp1252ToUtf16(report.Title);
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = title.c_str();
    if (StartDocW(dc, &di) > 0) {
      const double sx = GetDeviceCaps(dc, LOGPIXELSX) / 25.4, sy = GetDeviceCaps(dc, LOGPIXELSY) / 25.4;
      const int ox = -GetDeviceCaps(dc, PHYSICALOFFSETX), oy = -GetDeviceCaps(dc, PHYSICALOFFSETY);
      bool ok = true;
      for (int p = first; ok && p <= last; ++p) {
        ok = StartPage(dc) > 0;
        if (!ok) break;
        TGdiCanvas canvas(dc, sx, sy, ox, oy);
        DrawReportPage(report, p, canvas);
        ok = EndPage(dc) > 0;
      }
      if (ok) EndDoc(dc); else AbortDoc(dc);
      printed = ok;
    }
    DeleteDC(dc);
  }
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return printed;
}

}  // namespace carvina
#endif
