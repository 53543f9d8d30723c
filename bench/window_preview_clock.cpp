#include "bench/window_preview_clock.h"

#include "platform/report/previewer.h"

namespace carvina::bench {

namespace {
struct TClock : TReportPreviewer {
  int count = 0;
  int pages = 0;
  void Preview(const TPreparedReport& r) override {
    ++count;
    pages = r.PageCount();
  }
};
TClock& Clock() {
  static TClock clock;
  return clock;
}
}  // namespace

void InstallPreviewClock() { SetReportPreviewer(&Clock()); }
int PreviewCount() { return Clock().count; }
int LastPreviewPages() { return Clock().pages; }

}  // namespace carvina::bench
