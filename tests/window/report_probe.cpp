#include "tests/window/report_probe.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "platform/report/canvas_cairo.h"
#include "platform/report/previewer.h"

namespace carvina::wintest {

struct TReportProbe::Impl : TReportPreviewer {
  std::vector<TPreparedReport> reports;
  void Preview(const TPreparedReport& r) override { reports.push_back(r); }
  const TPreparedReport& Last() const {
    if (reports.empty()) throw std::runtime_error("no report was previewed");
    return reports.back();
  }
};

TReportProbe::TReportProbe() : impl_(std::make_unique<Impl>()) { SetReportPreviewer(impl_.get()); }
TReportProbe::~TReportProbe() { SetReportPreviewer(nullptr); }

int TReportProbe::Count() const { return static_cast<int>(impl_->reports.size()); }
std::string TReportProbe::Title() const { return impl_->Last().Title; }
int TReportProbe::Pages() const { return impl_->Last().PageCount(); }

std::string TReportProbe::Text() const {
  const TPreparedReport& r = impl_->Last();
  std::string out;
  for (int p = 0; p < r.PageCount(); ++p) out += r.PageText(p);
  return out;
}

std::vector<std::string> TReportProbe::Codes() const {
  // A detail line starts with the five-digit (or longer) code.
  std::vector<std::string> codes;
  std::istringstream in(Text());
  std::string line;
  while (std::getline(in, line)) {
    size_t n = 0;
    while (n < line.size() && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
    if (n >= 5 && n < line.size() && line[n] == ' ') codes.push_back(line.substr(0, n));
  }
  return codes;
}

void TReportProbe::WritePdf(const std::string& path) const { WriteReportPdf(impl_->Last(), path); }

}  // namespace carvina::wintest
