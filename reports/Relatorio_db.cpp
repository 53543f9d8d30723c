// The form's binding to the main window's datasets.
#include "platform/db/dataset.h"
#include "reports/Relatorio.h"

namespace carvina {

namespace {
TDataSet* NeedDataSet(TComponent* window, const char* name) {
  auto* ds = dynamic_cast<TDataSet*>(window->FindComponent(name));
  if (!ds) throw EReportError(std::string("Componente '") + name + "' não encontrado em FormPrincipal");
  return ds;
}
}  // namespace

void Tform_Relatorio::BindDataSets(TDataSet* clientes, TDataSet* individual) {
  QuickRep1->SetDataSet(clientes);
  QuickRep2->SetDataSet(individual);
}

namespace {
// The window that holds both datasets the layouts read.
bool HoldsTheDataSets(const TComponent* c) {
  return c && dynamic_cast<TDataSet*>(c->FindComponent("Qry_Clientes")) &&
         dynamic_cast<TDataSet*>(c->FindComponent("CS_Individual"));
}
}  // namespace

Tform_Relatorio::Tform_Relatorio(TComponent* owner) : TComponent(owner) {
  CreateLayouts();
  // The print command makes its own window the owner: that window's rows
  // are printed, whichever other module windows are open or were closed.
  // Only a form made without such an owner looks the main window up by its
  // name.
  TComponent* window = HoldsTheDataSets(owner) ? owner : FindGlobalComponent("FormPrincipal");
  if (!window) throw EReportError("Componente 'FormPrincipal' não encontrado");
  BindDataSets(NeedDataSet(window, "Qry_Clientes"), NeedDataSet(window, "CS_Individual"));
}

Tform_Relatorio::Tform_Relatorio(TComponent* owner, TDataSet* clientes, TDataSet* individual)
    : TComponent(owner) {
  CreateLayouts();
  BindDataSets(clientes, individual);
}

}  // namespace carvina
