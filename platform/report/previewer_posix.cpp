// The default previewer without a screen of the platform's own: it keeps the
// last report, for the tools to write out.
#include "platform/report/previewer.h"

namespace carvina {

TReportPreviewer& DefaultReportPreviewer() {
  static TKeepLastPreviewer keeper;
  return keeper;
}

}  // namespace carvina
