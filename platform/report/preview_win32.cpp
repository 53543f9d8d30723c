#ifdef _WIN32
#include "platform/report/preview_win32.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/canvas_gdi.h"
#include "platform/sys/cp1252.h"
#include "platform/ui/win32_window.h"

namespace carvina {
namespace {

constexpr int kToolbarHeight = 34;
constexpr int kPaperGap = 10;  // pixels of grey around the sheet
constexpr double kZoomStep = 1.25;
constexpr int kMinZoom = 10, kMaxZoom = 800;  // percent
// Below this many pixels per millimetre a page is drawn larger and shrunk
// by averaging, so that thin strokes and accents stay visible as grey
// instead of falling between pixels, and letters sit at fractions of a
// pixel.
constexpr double kSharpPixelsPerMm = 6.0;
constexpr int kMaxSupersampling = 4;
constexpr long long kMaxSupersampledPixels = 24LL * 1000 * 1000;

TPreviewMessageProbe gProbe = nullptr;

enum class TZoomMode { WholePage, PageWidth, Fixed };

struct PreviewState {
  const TPreparedReport* report = nullptr;
  HWND window = nullptr;
  HWND page = nullptr;
  HWND label = nullptr;
  HWND zoomLabel = nullptr;
  HWND owner = nullptr;
  int current = 0;
  TZoomMode mode = TZoomMode::WholePage;
  double scale = 1;             // pixels per mm
  double screenPixelsPerMm = 96 / 25.4;  // at 100 %
  int scrollX = 0, scrollY = 0;
  bool open = true;
  int toolbarHeight = kToolbarHeight;  // at the screen's pixels per inch
  // The toolbar's buttons and labels in their order, each with the room
  // kept before it; they flow into as many rows as the window's width needs.
  std::vector<std::pair<HWND, int>> tools;
  int toolHeight = 24;
};

PreviewState* StateOf(HWND hwnd) {
  return reinterpret_cast<PreviewState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

double PaperW(const PreviewState& s) { return UmToMm(s.report->Page.PaperWidth); }
double PaperH(const PreviewState& s) { return UmToMm(s.report->Page.PaperHeight); }

int ZoomPercent(const PreviewState& s) {
  return static_cast<int>(std::lround(s.scale / s.screenPixelsPerMm * 100));
}

void UpdateScroll(PreviewState& s) {
  RECT rc;
  GetClientRect(s.page, &rc);
  const double minScale = kMinZoom / 100.0 * s.screenPixelsPerMm;
  if (s.mode == TZoomMode::WholePage) {
    const double sx = (rc.right - 2 * kPaperGap) / PaperW(s);
    const double sy = (rc.bottom - 2 * kPaperGap) / PaperH(s);
    s.scale = std::max(minScale, std::min(sx, sy));
  } else if (s.mode == TZoomMode::PageWidth) {
    // The width less a vertical bar, which a page this wide always needs.
    const double sx = (rc.right - 2 * kPaperGap) / PaperW(s);
    s.scale = std::max(minScale, sx);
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
  SetWindowTextW(s.zoomLabel, Cp1252ToUtf16(std::to_string(ZoomPercent(s)) + " %").c_str());
  InvalidateRect(s.page, nullptr, FALSE);
}

void GoTo(PreviewState& s, int page) {
  s.current = std::clamp(page, 0, std::max(0, s.report->PageCount() - 1));
  s.scrollY = 0;
  Refresh(s);
}

void SetMode(PreviewState& s, TZoomMode mode) {
  s.mode = mode;
  Refresh(s);
}

void ZoomTo(PreviewState& s, double scale) {
  s.mode = TZoomMode::Fixed;
  s.scale = std::clamp(scale, kMinZoom / 100.0 * s.screenPixelsPerMm, kMaxZoom / 100.0 * s.screenPixelsPerMm);
  Refresh(s);
}

// How many times larger a view of w x h pixels is drawn at this scale.
int Supersampling(double scale, int w, int h) {
  int n = 1;
  while (n < kMaxSupersampling && scale * n < kSharpPixelsPerMm) ++n;
  while (n > 1 && static_cast<long long>(w) * n * h * n > kMaxSupersampledPixels) --n;
  return n;
}

// A 32-bit top-down DIB section selected into a memory DC of its own.
struct TDib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int w = 0, h = 0;
  TDib(HDC like, int width, int height) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap = CreateDIBSection(like, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    dc = CreateCompatibleDC(like);
    if (bitmap && dc) old = SelectObject(dc, bitmap);
  }
  ~TDib() {
    if (dc && old) SelectObject(dc, old);
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
  }
  bool Ok() const { return bits && dc && old; }
  TDib(const TDib&) = delete;
  TDib& operator=(const TDib&) = delete;
};

// Each n x n block of big becomes the average pixel of small.
void ShrinkByAveraging(const TDib& big, TDib& small, int n) {
  const int count = n * n;
  for (int y = 0; y < small.h; ++y) {
    for (int x = 0; x < small.w; ++x) {
      unsigned r = 0, g = 0, b = 0;
      for (int dy = 0; dy < n; ++dy) {
        const uint32_t* row = big.bits + static_cast<size_t>(y * n + dy) * big.w + static_cast<size_t>(x) * n;
        for (int dx = 0; dx < n; ++dx) {
          r += (row[dx] >> 16) & 0xFF;
          g += (row[dx] >> 8) & 0xFF;
          b += row[dx] & 0xFF;
        }
      }
      small.bits[static_cast<size_t>(y) * small.w + x] =
          ((r + count / 2) / count) << 16 | ((g + count / 2) / count) << 8 | ((b + count / 2) / count);
    }
  }
}

void DrawView(PreviewState& s, HDC target, int w, int h, int n) {
  TDib view(target, w * n, h * n);
  if (!view.Ok()) throw EReportError("Memória insuficiente para mostrar a página");
  RECT all{0, 0, w * n, h * n};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(view.dc, &all, grey);
  DeleteObject(grey);
  const int paperW = static_cast<int>(PaperW(s) * s.scale);
  int ox = kPaperGap - s.scrollX;
  if (paperW + 2 * kPaperGap < w) ox = (w - paperW) / 2;
  const int oy = kPaperGap - s.scrollY;
  if (s.report->PageCount() > 0) {
    TGdiCanvas canvas(view.dc, s.scale * n, s.scale * n, ox * n, oy * n);
    canvas.PaintPaper = true;
    DrawReportPage(*s.report, s.current, canvas);
  }
  GdiFlush();
  if (n == 1) {
    BitBlt(target, 0, 0, w, h, view.dc, 0, 0, SRCCOPY);
    return;
  }
  TDib shown(target, w, h);
  if (!shown.Ok()) throw EReportError("Memória insuficiente para mostrar a página");
  ShrinkByAveraging(view, shown, n);
  BitBlt(target, 0, 0, w, h, shown.dc, 0, 0, SRCCOPY);
}

void PaintPage(PreviewState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(s.page, &ps);
  RECT rc;
  GetClientRect(s.page, &rc);
  const int w = std::max(1L, rc.right), h = std::max(1L, rc.bottom);
  try {
    // Drawn off screen and copied at once, against flicker.
    DrawView(s, dc, w, h, Supersampling(s.scale, w, h));
  } catch (...) {
    EndPaint(s.page, &ps);
    throw;
  }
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

void CloseOwnerFirst(PreviewState& s) {
  // The owner comes back before the preview goes, so that Windows gives it
  // the activation instead of another application's window.
  if (s.owner) EnableWindow(s.owner, TRUE);
  DestroyWindow(s.window);
}

// Keys of the preview, whichever of its windows has the focus.
bool Key(PreviewState& s, WPARAM key) {
  switch (key) {
    case VK_PRIOR: GoTo(s, s.current - 1); return true;
    case VK_NEXT: GoTo(s, s.current + 1); return true;
    case VK_HOME: GoTo(s, 0); return true;
    case VK_END: GoTo(s, s.report->PageCount() - 1); return true;
    case VK_ADD: case VK_OEM_PLUS: ZoomTo(s, s.scale * kZoomStep); return true;
    case VK_SUBTRACT: case VK_OEM_MINUS: ZoomTo(s, s.scale / kZoomStep); return true;
    case VK_ESCAPE: CloseOwnerFirst(s); return true;
  }
  return false;
}

LRESULT PageMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (gProbe) gProbe(hwnd, msg);
  PreviewState* s = StateOf(GetParent(hwnd));
  if (s && s->page == hwnd) {  // not while it is being made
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
      case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
      case WM_KEYDOWN: if (Key(*s, wp)) return 0; break;
      case WM_SIZE: UpdateScroll(*s); Refresh(*s); return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const LRESULT r = win32::GuardedMessage(nullptr, [&] { return PageMessage(hwnd, msg, wp, lp); });
  // A paint that failed still validates, or Windows asks again at once.
  if (msg == WM_PAINT && GetUpdateRect(hwnd, nullptr, FALSE)) ValidateRect(hwnd, nullptr);
  return r;
}

void Layout(PreviewState& s) {
  RECT rc;
  GetClientRect(s.window, &rc);
  if (!s.tools.empty()) {
    // A row ends where the next part would pass the window's right edge.
    int x = 5, y = 5;
    for (const auto& [h, gap] : s.tools) {
      RECT r;
      GetWindowRect(h, &r);
      const int w = r.right - r.left;
      if (x > 5 && x + gap + w > rc.right - 5) {
        x = 5;
        y += s.toolHeight + 4;
      } else {
        x += gap;
      }
      MoveWindow(h, x, y, w, s.toolHeight, TRUE);
      x += w + 4;
    }
    s.toolbarHeight = std::max(kToolbarHeight, y + s.toolHeight + 5);
  }
  MoveWindow(s.page, 0, s.toolbarHeight, rc.right, std::max(0L, rc.bottom - s.toolbarHeight), TRUE);
}

LRESULT PreviewMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (gProbe) gProbe(hwnd, msg);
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
        case idPreviewZoomIn: ZoomTo(*s, s->scale * kZoomStep); break;
        case idPreviewZoomOut: ZoomTo(*s, s->scale / kZoomStep); break;
        case idPreviewWholePage: SetMode(*s, TZoomMode::WholePage); break;
        case idPreviewPageWidth: SetMode(*s, TZoomMode::PageWidth); break;
        case idPreviewZoom100: ZoomTo(*s, s->screenPixelsPerMm); break;
        case idPreviewPrint: PrintPreparedReport(*s->report, hwnd); break;
        case idPreviewClose: CloseOwnerFirst(*s); break;
      }
      // The keys go on working after a click on a button.
      if (IsWindow(hwnd) && s->page) SetFocus(s->page);
      return 0;
    case WM_KEYDOWN: if (Key(*s, wp)) return 0; break;
    case WM_CLOSE: CloseOwnerFirst(*s); return 0;
    case WM_DESTROY: s->open = false; return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return win32::GuardedMessage(nullptr, [&] { return PreviewMessage(hwnd, msg, wp, lp); });
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = PreviewProc;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kPreviewWindowClass;
  const bool preview = win32::RegisterModuleClass(wc);
  wc.lpfnWndProc = PageProc;
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kPreviewPageClass;
  const bool page = win32::RegisterModuleClass(wc);
  if (!preview || !page) throw EReportError("Não foi possível abrir a visualização do relatório");
  done = true;
}

// The toolbar's sizes at the screen's pixels per inch: a button is as wide
// as its caption needs, never narrower than its width at 96.
struct ToolbarMetrics {
  int dpi = 96;
  int buttonHeight = 24;
  int Px(int at96) const { return MulDiv(at96, dpi, 96); }
  int Width(const std::string& text, int at96) const {
    SIZE size{0, 0};
    if (HDC dc = GetDC(nullptr)) {
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      const std::wstring w = Cp1252ToUtf16(text);
      GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
    }
    // Drawn glyphs can run a little wider than measured (Wine's hinted ones).
    return std::max(Px(at96), static_cast<int>(size.cx + size.cx / 16) + Px(12));
  }
};

ToolbarMetrics ScreenToolbarMetrics() {
  ToolbarMetrics m;
  if (HDC dc = GetDC(nullptr)) {
    m.dpi = std::max(96, GetDeviceCaps(dc, LOGPIXELSY));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    m.buttonHeight = std::max(m.Px(24), static_cast<int>(tm.tmHeight) + m.Px(8));
  }
  return m;
}

HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, int x, int w, int id,
           int height = 24) {
  HWND h = CreateWindowExW(0, cls, Cp1252ToUtf16(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, 5, w, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), win32::ModuleInstance(), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return h;
}

// Keys that went to a button of the preview: the preview's keys all the same.
bool HandleKey(PreviewState& s, const MSG& m) {
  if (m.message != WM_KEYDOWN || m.hwnd == s.page || m.hwnd == s.window || !IsChild(s.window, m.hwnd)) return false;
  return win32::GuardedMessage(nullptr, [&]() -> LRESULT { return Key(s, m.wParam); }) != 0;
}

}  // namespace

TPreviewMessageProbe SetPreviewMessageProbe(TPreviewMessageProbe probe) {
  return std::exchange(gProbe, probe);
}

void TWin32Previewer::Preview(const TPreparedReport& report) {
  RegisterClasses();
  // The control that had the focus has it again once the preview closes.
  win32::TFocusKeeper focus;
  PreviewState s;
  s.report = &report;
  s.owner = GetActiveWindow();
  if (HDC screen = GetDC(nullptr)) {
    s.screenPixelsPerMm = GetDeviceCaps(screen, LOGPIXELSX) / 25.4;
    ReleaseDC(nullptr, screen);
  }

  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = (work.right - work.left) * 9 / 10, h = (work.bottom - work.top) * 9 / 10;
  s.window = CreateWindowExW(0, kPreviewWindowClass, Cp1252ToUtf16(report.Title).c_str(), WS_OVERLAPPEDWINDOW,
                             work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
                             w, h, s.owner, nullptr, win32::ModuleInstance(), &s);
  if (!s.window) throw EReportError("Não foi possível abrir a visualização do relatório");
  struct Button { int id; const char* text; int width; } buttons[] = {
      {idPreviewFirst, "Primeira", 58},        {idPreviewPrior, "Anterior", 58},  {idPreviewNext, "Próxima", 58},
      {idPreviewLast, "Última", 58},           {idPreviewZoomOut, "Zoom -", 50},  {idPreviewZoomIn, "Zoom +", 50},
      {idPreviewWholePage, "Página inteira", 84}, {idPreviewPageWidth, "Largura", 56}, {idPreviewZoom100, "100 %", 44},
      {idPreviewPrint, "Imprimir", 58},        {idPreviewClose, "Fechar", 52},
  };
  const ToolbarMetrics tb = ScreenToolbarMetrics();
  s.toolHeight = tb.buttonHeight;
  for (const Button& b : buttons) {
    s.tools.emplace_back(Child(s.window, L"BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP, 0, tb.Width(b.text, b.width),
                               b.id, tb.buttonHeight),
                         0);
    if (b.id == idPreviewZoom100) {
      s.zoomLabel = Child(s.window, L"STATIC", "", SS_LEFT | SS_CENTERIMAGE, 0, tb.Width("9999 %", 48),
                          idPreviewZoomLabel, tb.buttonHeight);
      s.tools.emplace_back(s.zoomLabel, 4);
    }
  }
  s.label = Child(s.window, L"STATIC", "", SS_LEFT | SS_CENTERIMAGE, 0, tb.Width("Página 9999 de 9999", 110),
                  idPreviewPageLabel, tb.buttonHeight);
  s.tools.emplace_back(s.label, 4);
  s.page = CreateWindowExW(WS_EX_CLIENTEDGE, kPreviewPageClass, L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                           0, s.toolbarHeight, 10, 10, s.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(idPreviewPage)), win32::ModuleInstance(),
                           nullptr);
  Layout(s);
  GoTo(s, 0);
  if (s.owner) EnableWindow(s.owner, FALSE);
  ShowWindow(s.window, SW_SHOWNORMAL);
  SetForegroundWindow(s.window);
  SetFocus(s.page);

  {
    // The loop dispatches the host's messages as well (its windows and
    // timers): they run with the host's control words; ours come back with
    // each entry of the module's own window procedures and key handling.
    TLeaveGuard leave;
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
