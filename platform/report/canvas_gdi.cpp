#ifdef _WIN32
#include "platform/report/canvas_gdi.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/report/fontmetrics.h"
#include "platform/sys/cp1252.h"

namespace carvina {

TGdiCanvas::TGdiCanvas(HDC dc, double pixelsPerMmX, double pixelsPerMmY, int originX, int originY)
    : dc_(dc), sx_(pixelsPerMmX), sy_(pixelsPerMmY), ox_(originX), oy_(originY) {}

TGdiCanvas::~TGdiCanvas() {
  for (auto& [key, font] : fonts_) DeleteObject(font);
}

int TGdiCanvas::X(int32_t um) const { return ox_ + static_cast<int>(std::lround(UmToMm(um) * sx_)); }
int TGdiCanvas::Y(int32_t um) const { return oy_ + static_cast<int>(std::lround(UmToMm(um) * sy_)); }

HFONT TGdiCanvas::Font(const TReportFont& f, int scale) {
  auto key = std::make_tuple(f.Size, f.Bold, scale);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf{};
  // Negative: the em height, as the point size means.
  lf.lfHeight = -static_cast<LONG>(std::lround(f.Size * 25.4 / 72.0 * sy_));
  lf.lfWeight = f.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  lstrcpyW(lf.lfFaceName, L"Arial");
  if (scale != kFullTextScale) {
    // Condensed: GDI narrows a TrueType font by its average character
    // width, so that of the font at its own width, scaled.
    HFONT natural = Font(f, kFullTextScale);
    HGDIOBJ old = SelectObject(dc_, natural);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    SelectObject(dc_, old);
    lf.lfWidth = std::max<LONG>(1, static_cast<LONG>(std::lround(tm.tmAveCharWidth * scale / double(kFullTextScale))));
  }
  HFONT font = CreateFontIndirectW(&lf);
  fonts_[key] = font;
  return font;
}

void TGdiCanvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, TColor color) {
  RECT r{X(x), Y(y), X(x + w), Y(y + h)};
  if (r.bottom == r.top) r.bottom = r.top + 1;  // hairlines stay visible
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc_, &r, brush);
  DeleteObject(brush);
}

void TGdiCanvas::BeginPage(const TPageSetup& page) {
  if (PaintPaper) Fill(0, 0, page.PaperWidth, page.PaperHeight, clWhite);
}

void TGdiCanvas::DrawTextRun(const TTextRun& run) {
  const TReportFont& f = *run.Font;
  const int saved = SaveDC(dc_);
  IntersectClipRect(dc_, X(run.ClipX), Y(run.ClipY), X(run.ClipX + run.ClipWidth), Y(run.ClipY + run.ClipHeight));
  if (run.Opaque) Fill(run.X, run.Y, run.Width, run.Height, run.BackColor);

  // One text-out for the run. Each character's device position is rounded
  // from its exact place in the page model (the run's start plus the
  // advances before it), never from the previous character's rounded one,
  // so rounding does not add up along the run; and the device's hinted
  // widths do not move right-aligned or centred text.
  const std::wstring text = Cp1252ToUtf16(std::string(run.Text));
  std::vector<INT> dx(text.size());
  int64_t units = 0;
  int prev = X(run.X);
  for (size_t i = 0; i < run.Text.size(); ++i) {
    units += ArialAdvance(static_cast<unsigned char>(run.Text[i]), f.Bold);
    const int next = X(run.X + ScaledUnitsToUm(units, f.Size, run.Scale));
    dx[i] = next - prev;
    prev = next;
  }
  SelectObject(dc_, Font(f, run.Scale));
  SetTextAlign(dc_, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, f.Color);
  ExtTextOutW(dc_, X(run.X), Y(run.Baseline), 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
              dx.empty() ? nullptr : dx.data());
  if (f.Underline)
    Fill(run.X, run.Baseline + UnderlineOffsetUm(f.Size, f.Bold), run.Width, UnderlineThicknessUm(f.Size, f.Bold),
         f.Color);
  RestoreDC(dc_, saved);
}

}  // namespace carvina
#endif
