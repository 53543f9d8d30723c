#include "window/report_calls.h"

#include "reports/Relatorio.h"

namespace carvina {

namespace {

template <class Run>
void WithReportForm(TComponent* owner, Run run) {
  auto* form = new Tform_Relatorio(owner);
  try {
    run(*form);
  } catch (...) {
    // A preview that fails must not leave the form behind until the window
    // closes; the error still goes on to the unhandled-error report.
    form->Close();
    throw;
  }
  form->Close();
}

}  // namespace

void PreviewCityLayout(TComponent* owner) {
  WithReportForm(owner, [](Tform_Relatorio& f) { f.QuickRep1->PreviewModal(); });
}

void PreviewClientListLayout(TComponent* owner) {
  WithReportForm(owner, [](Tform_Relatorio& f) { f.QuickRep2->PreviewModal(); });
}

}  // namespace carvina
