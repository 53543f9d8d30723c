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

Tform_Relatorio::Tform_Relatorio(TComponent* owner) : TComponent(owner) {
  CreateLayouts();
  TComponent* window = FindGlobalComponent("FormPrincipal");
  if (!window && owner && SameTextAscii(owner->Name(), "FormPrincipal")) window = owner;
  if (!window) throw EReportError("Componente 'FormPrincipal' não encontrado");
  BindDataSets(NeedDataSet(window, "Qry_Clientes"), NeedDataSet(window, "CS_Individual"));
}

Tform_Relatorio::Tform_Relatorio(TComponent* owner, TDataSet* clientes, TDataSet* individual)
    : TComponent(owner) {
  CreateLayouts();
  BindDataSets(clientes, individual);
}

}  // namespace carvina
