#include "platform/report/previewer.h"

namespace carvina {

void TKeepLastPreviewer::Preview(const TPreparedReport& report) {
  last_ = std::make_unique<TPreparedReport>(report);
  ++count_;
}

namespace {
TReportPreviewer* current = nullptr;
}  // namespace

TReportPreviewer& ReportPreviewer() { return current ? *current : DefaultReportPreviewer(); }

void SetReportPreviewer(TReportPreviewer* previewer) { current = previewer; }

}  // namespace carvina
