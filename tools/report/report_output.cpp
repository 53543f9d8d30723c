#include "tools/report/report_output.h"

#include "platform/report/canvas_cairo.h"
#include "platform/report/previewer.h"

namespace carvina::reporttool {

struct TCapturedReports::Impl : TReportPreviewer {
  std::unique_ptr<TPreparedReport> last;
  void Preview(const TPreparedReport& r) override { last = std::make_unique<TPreparedReport>(r); }
};

TCapturedReports::TCapturedReports() : impl_(std::make_unique<Impl>()) {
  SetReportPreviewer(impl_.get());
}
TCapturedReports::~TCapturedReports() { SetReportPreviewer(nullptr); }

bool TCapturedReports::Any() const { return impl_->last != nullptr; }
int TCapturedReports::Pages() const { return impl_->last ? impl_->last->PageCount() : 0; }
std::string TCapturedReports::Title() const { return impl_->last ? impl_->last->Title : ""; }

void TCapturedReports::WritePdf(const std::string& path) const {
  if (impl_->last) WriteReportPdf(*impl_->last, path);
}

void TCapturedReports::WritePngs(const std::string& prefix) const {
  if (!impl_->last) return;
  for (int p = 0; p < impl_->last->PageCount(); ++p)
    WriteReportPagePng(*impl_->last, p, prefix + "-" + std::to_string(p + 1) + ".png");
}

}  // namespace carvina::reporttool
