// The report form: the city layout QuickRep1 ("Relação por Cidade") and
// the client-list layout QuickRep2 ("Relação de Clientes"), printing from
// the main window's Qry_Clientes and CS_Individual.
#pragma once

#include <string>

#include "platform/report/quickrep.h"
#include "platform/sys/component.h"

namespace carvina {

class TDataSet;

class Tform_Relatorio : public TComponent {
 public:
  enum TCloseAction { caNone, caHide, caFree, caMinimize };

  // Binds to the owner's Qry_Clientes and CS_Individual: the main window
  // whose command prints. An owner without them binds to the window named
  // FormPrincipal; EReportError when it or its datasets are missing.
  explicit Tform_Relatorio(TComponent* owner);
  // Binds to the given datasets (tests, tools).
  Tform_Relatorio(TComponent* owner, TDataSet* clientes, TDataSet* individual);
  // Binds to plain row sources (tools, benchmarks).
  Tform_Relatorio(TComponent* owner, TReportRows* clientes, TReportRows* individual);

  std::string Caption = "form_Relatorio";

  // City layout.
  TQuickRep* QuickRep1;
  TQRBand* QRBand1;
  TQRLabel *QRLabel1, *QRLabel4, *QRLabel7, *QRLabel2, *QRLabel3, *QRLabel5, *QRLabel6;
  TQRGroup* QRGroup1;
  TQRDBText* QRDBText1;
  TQRBand* QRBand2;
  TQRDBText *QRDBText2, *QRDBText7, *QRDBText3, *QRDBText4, *QRDBText5, *QRDBText6;
  TQRBand* Rodape;
  TQRExpr* QRExpr1;
  TQRBand* QRBand3;
  TQRSysData *QRSysData2, *QRSysData1;

  // Client-list layout.
  TQuickRep* QuickRep2;
  TQRBand* QRBand4;
  TQRLabel *QRLabel8, *QRLabel9, *QRLabel10, *QRLabel11, *QRLabel12, *QRLabel15, *QRLabel14, *QRLabel13;
  TQRBand* QRBand5;
  TQRDBText *QRDBText9, *QRDBText14, *QRDBText10, *QRDBText11, *QRDBText8, *QRDBText13, *QRDBText12;
  TQRBand* QRBand6;
  TQRSysData *QRSysData4, *QRSysData3;

  void FormClose(TComponent* sender, TCloseAction& action);
  void QRExpr1Print(TQRPrintable& sender, std::string& value);

  // Closes the form: FormClose decides, and caFree destroys it, so the
  // pointer is gone after this call.
  void Close();

 private:
  void CreateLayouts();
  void BindDataSets(TDataSet* clientes, TDataSet* individual);
};

}  // namespace carvina
