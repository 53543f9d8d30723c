#include "platform/report/canvas.h"

namespace carvina {

void DrawReportPage(const TPreparedReport& report, int page, TReportCanvas& canvas) {
  canvas.BeginPage(report.Page);
  for (const TTextRun& run : report.PageRuns(page)) canvas.DrawTextRun(run);
  canvas.EndPage();
}

}  // namespace carvina
