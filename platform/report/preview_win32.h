// The modal preview window (Windows only): the report title as caption,
// the page zoomed to fit, paging, zoom (whole page, page width, 100 %, in
// and out, shown in percent), Esc to close, and printing through the
// printer dialog. Pages are drawn when shown, so long reports open at once.
// Its windows are the module's (its instance, its entry guard): a window
// procedure runs with the module's control words and lets no exception
// out to the caller's message loop.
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
  idPreviewWholePage = 109,  // "Página inteira"
  idPreviewPageWidth = 110,  // "Largura"
  idPreviewZoom100 = 111,    // "100 %"
  idPreviewPageLabel = 120,  // static text "Página n de m"
  idPreviewPage = 121,       // the page view
  idPreviewZoomLabel = 122,  // static text, the zoom in percent ("43 %")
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

// For tests: called first in every message of the preview's windows, behind
// their guard (so it sees the module's control words, and what it throws
// is what a failing window procedure throws). nullptr: none. Returns the
// one it replaces.
using TPreviewMessageProbe = void (*)(HWND window, UINT message);
TPreviewMessageProbe SetPreviewMessageProbe(TPreviewMessageProbe probe);

// Shows the printer dialog (1 copy, all pages, the report's paper and
// orientation) and prints the chosen pages with the title as job name.
// False when the user cancels.
bool PrintPreparedReport(const TPreparedReport& report, HWND owner);

}  // namespace carvina

#endif
