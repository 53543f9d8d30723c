// The renderer interface: a canvas draws the runs of a prepared page at the
// page model's positions with a font of its own.
#pragma once

#include "platform/report/prepared.h"

namespace carvina {

class TReportCanvas {
 public:
  virtual ~TReportCanvas() = default;
  virtual void BeginPage(const TPageSetup& page) = 0;
  // Clip to the band, fill the text box when opaque, draw the text at its
  // baseline, then the underline across the text box.
  virtual void DrawTextRun(const TTextRun& run) = 0;
  virtual void EndPage() = 0;
};

// Draws one page (0-based) of the report on the canvas.
void DrawReportPage(const TPreparedReport& report, int page, TReportCanvas& canvas);

}  // namespace carvina
