// The default previewer on Windows: the modal preview window.
#include "platform/report/preview_win32.h"
#include "platform/report/previewer.h"

namespace carvina {

TReportPreviewer& DefaultReportPreviewer() {
  static TWin32Previewer window;
  return window;
}

}  // namespace carvina
