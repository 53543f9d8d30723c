// The modal preview window (Windows only): the report title as caption,
// the page zoomed to fit, paging, zoom, and printing through the printer
// dialog. Pages are drawn when shown, so long reports open at once.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include "platform/report/previewer.h"

namespace carvina {

// Control ids of the preview window, for tests that drive it. The
// buttons' texts are given beside them.
enum TPreviewControl : int {
  idPreviewFirst = 101,    // "Primeira"
  idPreviewPrior = 102,    // "Anterior"
  idPreviewNext = 103,     // "Próxima"
  idPreviewLast = 104,     // "Última"
  idPreviewZoomIn = 105,   // "Zoom +"
  idPreviewZoomOut = 106,  // "Zoom -"
  idPreviewPrint = 107,    // "Imprimir"
  idPreviewClose = 108,    // "Fechar"
  idPreviewPageLabel = 120,  // static text "Página n de m"
  idPreviewPage = 121,       // the page view
};

// Window classes: the preview and its page view.
inline constexpr wchar_t kPreviewWindowClass[] = L"TCarvinaReportPreview";
inline constexpr wchar_t kPreviewPageClass[] = L"TCarvinaReportPage";

class TWin32Previewer : public TReportPreviewer {
 public:
  // Runs its own message loop with the active window disabled until the
  // preview closes.
  void Preview(const TPreparedReport& report) override;
};

// Shows the printer dialog (1 copy, all pages, the report's paper and
// orientation) and prints the chosen pages with the title as job name.
// False when the user cancels.
bool PrintPreparedReport(const TPreparedReport& report, HWND owner);

}  // namespace carvina

#endif
