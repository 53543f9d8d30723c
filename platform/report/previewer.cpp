#include "platform/report/previewer.h"

#include <utility>

namespace carvina {

void TKeepLastPreviewer::Preview(const TPreparedReport& report) {
  last_ = std::make_unique<TPreparedReport>(report);
  ++count_;
}

namespace {
TReportPreviewer* current = nullptr;
}  // namespace

TReportPreviewer& ReportPreviewer() { return current ? *current : DefaultReportPreviewer(); }

TReportPreviewer* SetReportPreviewer(TReportPreviewer* previewer) { return std::exchange(current, previewer); }

}  // namespace carvina
