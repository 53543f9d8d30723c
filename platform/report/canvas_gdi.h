// The GDI renderer (Windows only): draws prepared pages on a device
// context with Arial, each character placed at the page model's advance,
// for the preview window and the printer.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <map>
#include <tuple>

#include "platform/report/canvas.h"

namespace carvina {

class TGdiCanvas : public TReportCanvas {
 public:
  // Scale in device pixels per millimetre; the paper's top-left corner
  // lands on the device point (originX, originY).
  TGdiCanvas(HDC dc, double pixelsPerMmX, double pixelsPerMmY, int originX, int originY);
  ~TGdiCanvas() override;
  TGdiCanvas(const TGdiCanvas&) = delete;
  TGdiCanvas& operator=(const TGdiCanvas&) = delete;

  // Paint the sheet white before the runs (the preview; a printer's paper
  // is white already).
  bool PaintPaper = false;

  void BeginPage(const TPageSetup& page) override;
  void DrawTextRun(const TTextRun& run) override;
  void EndPage() override {}

 private:
  int X(int32_t um) const;
  int Y(int32_t um) const;
  HFONT Font(const TReportFont& f, int scale);
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, TColor color);

  HDC dc_;
  double sx_, sy_;
  int ox_, oy_;
  std::map<std::tuple<int, bool, int>, HFONT> fonts_;
};

}  // namespace carvina

#endif
