#include "platform/report/previewer.h"

#ifdef _WIN32
#include "platform/report/preview_win32.h"
#endif

namespace carvina {

void TKeepLastPreviewer::Preview(const TPreparedReport& report) {
  last_ = std::make_unique<TPreparedReport>(report);
  ++count_;
}

namespace {
TReportPreviewer* current = nullptr;

#ifndef _WIN32
TKeepLastPreviewer& KeepLast() {
  static TKeepLastPreviewer keeper;
  return keeper;
}
#endif
}  // namespace

TReportPreviewer& DefaultReportPreviewer() {
#ifdef _WIN32
  static TWin32Previewer window;
  return window;
#else
  return KeepLast();
#endif
}

const TPreparedReport* LastPreviewedReport() {
#ifdef _WIN32
  return nullptr;
#else
  return KeepLast().Last();
#endif
}

TReportPreviewer& ReportPreviewer() { return current ? *current : DefaultReportPreviewer(); }

void SetReportPreviewer(TReportPreviewer* previewer) { current = previewer; }

}  // namespace carvina
