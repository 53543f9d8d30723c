// report-ink-check.exe: the report pages as GDI draws them under Windows or
// Wine, looked at pixel by pixel as a person would look at the paper. Both
// layouts with customers whose values fill their columns (the widest
// letters, accented capitals, codes of 8 to 10 digits, a name typed past
// what a page can hold) are drawn by the GDI canvas on a bitmap at printer
// resolution, then shown in the preview window and captured from its page
// at 244 %. In each picture every character of every detail value has ink
// where the page model puts it, and blank paper stands before each next
// column: nothing is cut, nothing runs into its neighbour.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/canvas_gdi.h"
#include "platform/report/fontmetrics.h"
#include "platform/report/preview_win32.h"
#include "platform/report/rows.h"
#include "reports/Relatorio.h"
#include "tests/win/check.h"

using namespace carvina;
using carvina::wincheck::Check;

namespace {

// A picture of a sheet: 0xRRGGBB pixels, the paper's top-left corner at
// (ox, oy), pxPerMm pixels per millimetre.
struct Sheet {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  double pxPerMm = 0;
  int ox = 0, oy = 0;
  // How far the picture covers the paper, in mm from its left and top edges.
  double coveredToMm = 1e9;
  double coveredDownToMm = 1e9;

  int Luma(int x, int y) const {
    const uint32_t c = px[static_cast<size_t>(y) * w + x];
    return (((c >> 16) & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + (c & 0xFF) * 11) / 100;
  }
  // The darkest pixel of an area in mm on the paper; 255 when none is in
  // the picture.
  int Darkest(double x, double y, double width, double height) const {
    const int x0 = std::max(0, ox + static_cast<int>(x * pxPerMm + 0.5));
    const int x1 = std::min(w, ox + static_cast<int>((x + width) * pxPerMm + 0.5));
    const int y0 = std::max(0, oy + static_cast<int>(y * pxPerMm + 0.5));
    const int y1 = std::min(h, oy + static_cast<int>((y + height) * pxPerMm + 0.5));
    int darkest = 255;
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) darkest = std::min(darkest, Luma(xx, yy));
    return darkest;
  }
};

double Mm(int32_t um) { return um / 1000.0; }

// The detail values of the report's first page: every character inked,
// blank paper in the last half millimetre before each next column.
void CheckSheet(const Sheet& sheet, const TPreparedReport& report, const std::vector<double>& columnsMm,
                const std::string& what) {
  int characters = 0, uninked = 0, touching = 0, lines = 0;
  std::string firstUninked, firstTouching;
  std::vector<int32_t> baselines;
  for (const TTextRun& run : report.PageRuns(0)) {
    if (run.Font->Size != 8 || run.Font->Color != clBlack) continue;  // the detail lines' values
    if (Mm(run.Y + run.Height) > sheet.coveredDownToMm) continue;
    if (std::find(baselines.begin(), baselines.end(), run.Baseline) == baselines.end()) {
      baselines.push_back(run.Baseline);
      ++lines;
      for (double col : columnsMm) {
        if (col - 0.5 > sheet.coveredToMm) continue;
        if (sheet.Darkest(col - 0.5, Mm(run.Y), 0.4, Mm(run.Height)) <= 200 && touching++ == 0)
          firstTouching = "at " + std::to_string(col) + " mm on the line of " + std::string(run.Text);
      }
    }
    int64_t units = 0;
    for (char ch : run.Text) {
      const int64_t next = units + ArialAdvance(static_cast<unsigned char>(ch), run.Font->Bold);
      const double x0 = Mm(run.X + ScaledUnitsToUm(units, run.Font->Size, run.Scale));
      const double x1 = Mm(run.X + ScaledUnitsToUm(next, run.Font->Size, run.Scale));
      units = next;
      if (ch == ' ' || x1 > sheet.coveredToMm) continue;
      ++characters;
      const double inset = (x1 - x0) * 0.15;
      const int darkest = sheet.Darkest(x0 + inset, Mm(run.Y), x1 - x0 - 2 * inset, Mm(run.Height));
      if (darkest >= 128 && uninked++ < 5)
        firstUninked += std::string(" '") + ch + "' of \"" + std::string(run.Text) + "\" (" + std::to_string(darkest) + ")";
    }
  }
  Check(lines >= 3 && characters > 200 && uninked == 0, what + ": every character of the detail values has ink",
        std::to_string(uninked) + " of " + std::to_string(characters) + " without:" + firstUninked);
  Check(lines >= 3 && touching == 0, what + ": blank paper before each next column",
        std::to_string(touching) + " places with ink, first " + firstTouching);
}

// The first page drawn by the GDI canvas on a bitmap at 12 pixels per mm
// (305 dpi, a printer's resolution).
Sheet DrawOnBitmap(const TPreparedReport& report) {
  Sheet s;
  s.pxPerMm = 12;
  s.w = static_cast<int>(Mm(report.Page.PaperWidth) * s.pxPerMm);
  s.h = static_cast<int>(60 * s.pxPerMm);  // the header and the first lines
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.w;
  bi.bmiHeader.biHeight = -s.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!bitmap) {
    DeleteDC(dc);
    return s;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  {
    TGdiCanvas canvas(dc, s.pxPerMm, s.pxPerMm, 0, 0);
    canvas.PaintPaper = true;
    canvas.BeginPage(report.Page);
    for (const TTextRun& run : report.PageRuns(0)) canvas.DrawTextRun(run);
    canvas.EndPage();
  }
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  s.px.assign(p, p + static_cast<size_t>(s.w) * s.h);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return s;
}

// The preview, driven from a timer: at 100 % and four times "Zoom +", its
// page captured view by view while it scrolls to the right.
struct PreviewCapture {
  Sheet sheet;
  int step = 0;
  bool done = false;
  std::string problem;
};
PreviewCapture* gCapture = nullptr;

void Grab(HWND page, Sheet& into) {
  RECT rc;
  GetClientRect(page, &rc);
  const int w = rc.right, h = std::min<int>(rc.bottom, into.h);
  into.coveredDownToMm = (h - into.oy) / into.pxPerMm - 0.5;
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(page, SB_HORZ, &si);
  HDC src = GetDC(page);
  HDC dc = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, src, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  // Into the whole row at the view's scroll position.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w && si.nPos + x < into.w; ++x)
      into.px[static_cast<size_t>(y) * into.w + si.nPos + x] = p[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
  into.coveredToMm = std::max(into.coveredToMm, (si.nPos + w - into.ox) / into.pxPerMm - 1);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(page, src);
}

void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
  PreviewCapture& c = *gCapture;
  HWND preview = FindWindowW(kPreviewWindowClass, nullptr);
  if (!preview || !IsWindowVisible(preview) || c.done) return;
  HWND page = GetDlgItem(preview, idPreviewPage);
  auto command = [&](int id) {
    SendMessageW(preview, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(preview, id)));
  };
  if (c.step++ == 0) {
    command(idPreviewZoom100);
    for (int i = 0; i < 4; ++i) command(idPreviewZoomIn);
    RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return;
  }
  Grab(page, c.sheet);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(page, SB_HORZ, &si);
  if (si.nPos + static_cast<int>(si.nPage) > si.nMax || c.step > 20) {
    c.done = true;
    PostMessageW(page, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    return;
  }
  SendMessageW(page, WM_HSCROLL, SB_PAGEDOWN, 0);
  RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

Sheet CaptureFromPreview(const TPreparedReport& report) {
  PreviewCapture c;
  // 100 % is the screen's pixels per inch; each "Zoom +" a quarter more.
  HDC screen = GetDC(nullptr);
  const double perMm = GetDeviceCaps(screen, LOGPIXELSX) / 25.4 * 1.25 * 1.25 * 1.25 * 1.25;
  ReleaseDC(nullptr, screen);
  c.sheet.pxPerMm = perMm;
  c.sheet.ox = c.sheet.oy = 10;  // the grey around the sheet
  c.sheet.w = static_cast<int>(Mm(report.Page.PaperWidth) * perMm) + 40;
  c.sheet.h = static_cast<int>(60 * perMm) + 10;
  c.sheet.px.assign(static_cast<size_t>(c.sheet.w) * c.sheet.h, 0x808080);
  c.sheet.coveredToMm = 0;
  gCapture = &c;
  const UINT_PTR timer = SetTimer(nullptr, 0, 300, Drive);
  TWin32Previewer().Preview(report);
  KillTimer(nullptr, timer);
  gCapture = nullptr;
  if (!c.done) c.sheet.coveredToMm = 0;
  return c.sheet;
}

}  // namespace

int main() {
  const std::string w30(30, 'W'), m30(30, 'M');
  // Rows of the two layouts: values full to their columns' sizes.
  std::vector<std::vector<std::string>> rows = {
      {"12345678", "ARMAZÉM CARVALHO COMÉRCIO LTDA", "AV. BARÃO DO RIO BRANCO, 12345", "JARDIM AMÉRICA",
       "SÃO JOSÉ DOS CAMPOS", "SP", "(012)3456-7890"},
      {"123456789", w30, m30, std::string(15, 'W'), w30, "WW", "(099)9999-9999"},
      {"2000000000", "ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊ", "PÇA. DR. JOÃO MENDONÇA, 10000", "ÁGUA BRANCA",
       "ÁGUAS DE SÃO PEDRO", "SP", "(019)3482-1234"},
  };
  TTableRows clientes({"CODIGO", "NOME_RAZAO", "ENDERECO", "BAIRRO", "CIDADE", "UF", "TELEFONE_COMERCIAL"}, rows);
  // The list also holds a name typed past what its column can hold.
  rows.push_back({"-2147483648", std::string(50, 'W'), std::string(50, 'M'), std::string(30, 'W'),
                  std::string(29, 'W') + "M", "WW", std::string(20, 'W')});
  TTableRows individual({"Codigo", "Nome", "Endereco", "Bairro", "Cidade", "UF", "Telefone"}, rows);
  Tform_Relatorio form(nullptr, &clientes, &individual);

  struct Layout {
    TQuickRep* rep;
    std::vector<double> columns;  // the detail items' left edges after the first, mm on the paper
  } layouts[] = {
      {form.QuickRep1, {5 + 13.2, 5 + 66.1, 5 + 124.4, 5 + 164.0, 5 + 187.9}},
      {form.QuickRep2, {10 + 12.9, 10 + 66.5, 10 + 123.7, 10 + 174.6, 10 + 230.8, 10 + 237.8}},
  };
  for (const Layout& l : layouts) {
    const TPreparedReport report = l.rep->Prepare();
    const std::string name = report.Title;
    // Each value prints whole, or its beginning and the ellipsis: those of
    // CLIENTES whole in both layouts, the four values of the typed row
    // that no legible condensing holds with "…".
    const std::vector<TTextRun> runs = report.PageRuns(0);
    int whole = 0, cut = 0;
    std::string missing;
    const size_t count = l.rep == form.QuickRep1 ? 3 : rows.size();
    for (size_t r = 0; r < count; ++r) {
      // The row's line: the runs on the baseline of its code.
      std::vector<TTextRun> line;
      for (const TTextRun& code : runs)
        if (code.Text == rows[r][0] && code.Font->Color == clBlack)
          for (const TTextRun& run : runs)
            if (run.Baseline == code.Baseline) line.push_back(run);
      for (size_t k = 1; k < rows[r].size(); ++k) {
        if (l.rep == form.QuickRep1 && k == 4) continue;  // the city is the group's heading
        const std::string& v = rows[r][k];
        bool found = false;
        for (const TTextRun& run : line)
          if (run.Text == v) found = true;
        if (found) {
          ++whole;
        } else {
          for (const TTextRun& run : line)
            if (!run.Text.empty() && run.Text.back() == kEllipsis && run.Text.size() > 1 &&
                v.rfind(std::string(run.Text.substr(0, run.Text.size() - 1)), 0) == 0)
              found = true;
          if (found) ++cut;
          else missing += " \"" + v + "\"";
        }
      }
      if (line.empty()) missing += " the line of " + rows[r][0];
    }
    Check(missing.empty() && cut == (l.rep == form.QuickRep2 ? 4 : 0),
          name + ": every value prints whole, or its beginning and \"…\" where nothing legible holds it",
          std::to_string(whole) + " whole, " + std::to_string(cut) + " with \"…\", missing:" + missing);
    const Sheet printed = DrawOnBitmap(report);
    Check(!printed.px.empty(), name + ": the GDI canvas draws on a bitmap");
    if (!printed.px.empty()) CheckSheet(printed, report, l.columns, name + ", GDI at 305 dpi");
    const Sheet shown = CaptureFromPreview(report);
    Check(shown.coveredToMm > Mm(report.Page.PaperWidth) - 20, name + ": the preview's page is captured across the sheet",
          std::to_string(shown.coveredToMm) + " mm");
    CheckSheet(shown, report, l.columns, name + ", preview at 244 %");
  }
  return carvina::wincheck::Summary();
}

#endif  // _WIN32
