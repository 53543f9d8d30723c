// The cairo renderer (not on Windows): PDF files and PNG pictures of
// prepared reports, drawn with Liberation Sans.
#pragma once

#include <string>

#include "platform/report/canvas.h"

typedef struct _cairo cairo_t;

namespace carvina {

// Draws on a cairo context whose user space is millimetres on the paper.
class TCairoCanvas : public TReportCanvas {
 public:
  explicit TCairoCanvas(cairo_t* cr) : cr_(cr) {}
  void BeginPage(const TPageSetup& page) override;
  void DrawTextRun(const TTextRun& run) override;
  void EndPage() override {}

 private:
  cairo_t* cr_;
};

// Writes pages [first, first + count) of the report as one PDF; count -1
// means to the last page. A report without pages gives an error.
void WriteReportPdf(const TPreparedReport& report, const std::string& path, int first = 0,
                    int count = -1);
// Writes one page (0-based) as a PNG picture on white at the resolution.
void WriteReportPagePng(const TPreparedReport& report, int page, const std::string& path,
                        double dpi = 100);

}  // namespace carvina
