#include "reports/Relatorio.h"

#include <charconv>

#include "platform/db/dataset.h"

namespace carvina {
namespace {

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TReportFont Arial(int size, bool bold = false, bool underline = false, TColor color = clBlack) {
  TReportFont f;
  f.Size = size;
  f.Bold = bold;
  f.Underline = underline;
  f.Color = color;
  return f;
}

template <class T>
T* Place(TQRBand* band, const char* name, double x, double y, const TReportFont& font,
         TQRAlignment alignment = TQRAlignment::Left) {
  T* item = band->Add<T>(name);
  item->X = MmToUm(x);
  item->Y = MmToUm(y);
  item->Font = font;
  item->Alignment = alignment;
  return item;
}

TQRLabel* Label(TQRBand* band, const char* name, std::string caption, double x, double y,
                const TReportFont& font) {
  TQRLabel* l = Place<TQRLabel>(band, name, x, y, font);
  l->Caption = std::move(caption);
  return l;
}

TQRDBText* DBText(TQRBand* band, const char* name, const char* field, double x, double y,
                  TQRAlignment alignment = TQRAlignment::Left) {
  TQRDBText* t = Place<TQRDBText>(band, name, x, y, Arial(8), alignment);
  t->DataField = field;
  return t;
}

TQRLabel* Title(TQRBand* band, const char* name, const char* caption, double y) {
  TQRLabel* l = Label(band, name, caption, 0, y, Arial(12, true, false, clRed));
  l->Alignment = TQRAlignment::Center;
  l->AlignToBand = true;
  return l;
}

TQRSysData* SysData(TQRBand* band, const char* name, TQRSysDataType data, const char* text, double y,
                    TQRAlignment alignment) {
  TQRSysData* s = Place<TQRSysData>(band, name, 0, y, Arial(10), alignment);
  s->Data = data;
  s->Text = text;
  s->AlignToBand = true;
  s->Transparent = false;
  s->Color = clWhite;
  return s;
}

void SetPage(TQuickRep* rep, const char* paper, double width, double height, TPaperOrientation o,
             double top, double bottom, double left, double right) {
  rep->Page.PaperName = paper;
  rep->Page.PaperWidth = MmToUm(width);
  rep->Page.PaperHeight = MmToUm(height);
  rep->Page.Orientation = o;
  rep->Page.TopMargin = MmToUm(top);
  rep->Page.BottomMargin = MmToUm(bottom);
  rep->Page.LeftMargin = MmToUm(left);
  rep->Page.RightMargin = MmToUm(right);
  rep->DefaultFont = Arial(10);
  rep->PrintIfEmpty = true;
}

}  // namespace

void Tform_Relatorio::CreateLayouts() {
  SetName("form_Relatorio");
  const TQRAlignment right = TQRAlignment::Right;

  QuickRep1 = new TQuickRep(this);
  QuickRep1->SetName("QuickRep1");
  QuickRep1->ReportTitle = "Relação por Cidade";
  SetPage(QuickRep1, "A4", 210, 297, TPaperOrientation::Portrait, 10, 10, 5, 5);

  QRBand1 = QuickRep1->AddBand("QRBand1", TQRBandType::PageHeader, 12.2);
  QRLabel1 = Title(QRBand1, "QRLabel1", "RELAÇÃO POR CIDADE", 2.6);
  const TReportFont caption = Arial(9, true, true);
  QRLabel4 = Label(QRBand1, "QRLabel4", "Código", 1.3, 7.9, caption);
  QRLabel7 = Label(QRBand1, "QRLabel7", "Nome" + Blanks(54), 13.2, 7.9, caption);
  QRLabel2 = Label(QRBand1, "QRLabel2", "Endereço" + Blanks(52), 66.1, 7.9, caption);
  QRLabel3 = Label(QRBand1, "QRLabel3", "Bairro" + Blanks(37), 124.4, 7.9, caption);
  QRLabel5 = Label(QRBand1, "QRLabel5", "Telefone" + Blanks(9), 164.0, 7.9, caption);
  QRLabel6 = Label(QRBand1, "QRLabel6", "UF" + Blanks(2), 187.9, 7.9, caption);

  QRGroup1 = QuickRep1->AddGroup("QRGroup1", 4.0);
  QRGroup1->Expression = "Cidade";
  QRDBText1 = Place<TQRDBText>(QRGroup1, "QRDBText1", 2.6, 0.0, Arial(9, true, false, clBlue));
  QRDBText1->DataField = "CIDADE";
  QRDBText1->Transparent = false;
  QRDBText1->Color = clWhite;

  QRBand2 = QuickRep1->AddBand("QRBand2", TQRBandType::Detail, 4.0);
  QRDBText2 = DBText(QRBand2, "QRDBText2", "CODIGO", 11.4, 0.0, right);
  QRDBText2->Mask = "00000";
  QRDBText7 = DBText(QRBand2, "QRDBText7", "NOME_RAZAO", 13.2, 0.0);
  QRDBText3 = DBText(QRBand2, "QRDBText3", "ENDERECO", 66.1, 0.0);
  QRDBText4 = DBText(QRBand2, "QRDBText4", "BAIRRO", 124.4, 0.0);
  QRDBText5 = DBText(QRBand2, "QRDBText5", "TELEFONE_COMERCIAL", 164.0, 0.0);
  QRDBText6 = DBText(QRBand2, "QRDBText6", "UF", 187.9, 0.0);

  Rodape = QuickRep1->AddBand("Rodape", TQRBandType::GroupFooter, 0.8);
  QRGroup1->FooterBand = Rodape;
  QRExpr1 = Place<TQRExpr>(Rodape, "QRExpr1", 175.7, 0.3, Arial(8, false, false, clWhite));
  QRExpr1->Expression = "SUM(CODIGO)";
  QRExpr1->ResetAfterPrint = true;
  QRExpr1->Transparent = false;
  QRExpr1->Color = clWhite;
  QRExpr1->OnPrint = [this](TQRPrintable& sender, std::string& value) { QRExpr1Print(sender, value); };

  QRBand3 = QuickRep1->AddBand("QRBand3", TQRBandType::PageFooter, 5.3);
  QRSysData2 = SysData(QRBand3, "QRSysData2", TQRSysDataType::Date, "Emitido : ", 0.3, TQRAlignment::Left);
  QRSysData1 = SysData(QRBand3, "QRSysData1", TQRSysDataType::PageNumber, "Pág. ", 0.3, right);

  QuickRep2 = new TQuickRep(this);
  QuickRep2->SetName("QuickRep2");
  QuickRep2->ReportTitle = "Relação de Clientes";
  SetPage(QuickRep2, "Letter", 279.4, 215.9, TPaperOrientation::Landscape, 10, 10, 10, 10);

  QRBand4 = QuickRep2->AddBand("QRBand4", TQRBandType::PageHeader, 11.6);
  QRLabel8 = Title(QRBand4, "QRLabel8", "RELAÇÃO DE CLIENTES", 2.3);
  QRLabel9 = Label(QRBand4, "QRLabel9", "Código", 1.0, 7.3, caption);
  QRLabel10 = Label(QRBand4, "QRLabel10", "Nome" + Blanks(54), 12.6, 7.3, caption);
  QRLabel11 = Label(QRBand4, "QRLabel11", "Endereço" + Blanks(52), 65.8, 7.3, caption);
  QRLabel12 = Label(QRBand4, "QRLabel12", "Bairro" + Blanks(37), 123.7, 7.3, caption);
  QRLabel15 = Label(QRBand4, "QRLabel15", "Cidade" + Blanks(37), 174.6, 7.3, caption);
  QRLabel14 = Label(QRBand4, "QRLabel14", "UF" + Blanks(2), 230.8, 7.3, caption);
  QRLabel13 = Label(QRBand4, "QRLabel13", "Telefone" + Blanks(9), 237.8, 7.3, caption);

  QRBand5 = QuickRep2->AddBand("QRBand5", TQRBandType::Detail, 4.0);
  QRDBText9 = DBText(QRBand5, "QRDBText9", "Codigo", 10.9, 0.0, right);
  QRDBText9->Mask = "00000";
  QRDBText14 = DBText(QRBand5, "QRDBText14", "Nome", 12.9, 0.0);
  QRDBText10 = DBText(QRBand5, "QRDBText10", "Endereco", 66.5, 0.0);
  QRDBText11 = DBText(QRBand5, "QRDBText11", "Bairro", 123.7, 0.0);
  QRDBText8 = DBText(QRBand5, "QRDBText8", "Cidade", 174.6, 0.0);
  QRDBText13 = DBText(QRBand5, "QRDBText13", "UF", 230.8, 0.0);
  QRDBText12 = DBText(QRBand5, "QRDBText12", "Telefone", 237.8, 0.0);

  QRBand6 = QuickRep2->AddBand("QRBand6", TQRBandType::PageFooter, 6.0);
  QRSysData4 = SysData(QRBand6, "QRSysData4", TQRSysDataType::Date, "Emitido : ", 0.7, TQRAlignment::Left);
  QRSysData3 = SysData(QRBand6, "QRSysData3", TQRSysDataType::PageNumber, "Pág. ", 0.7, right);
}

Tform_Relatorio::Tform_Relatorio(TComponent* owner, TReportRows* clientes, TReportRows* individual)
    : TComponent(owner) {
  CreateLayouts();
  QuickRep1->SetRows(clientes);
  QuickRep2->SetRows(individual);
}

void Tform_Relatorio::QRExpr1Print(TQRPrintable&, std::string& value) {
  // The sum is read as a 64-bit number: a city of many six-digit codes adds
  // up to more than 2^31, and no sum may stop the report. A text that is no
  // number at all counts as the sum the expression holds.
  int64_t sum = QRExpr1->Sum();
  std::from_chars(value.data(), value.data() + value.size(), sum);
  // The heading of the next city keeps its design height (15 units, 4.0 mm)
  // whenever the city that ended had rows. Testing the sum of the codes
  // alone hid the next heading after a city whose codes add up to 0 or
  // less, and its customers then printed under the previous city's name.
  QRGroup1->SetHeight(sum > 0 || QRExpr1->Count() > 0 ? 15 : 0);
}

// ------------------------------------------------- binding to the window

namespace {

TDataSet* NeedDataSet(TComponent* window, const char* name) {
  auto* ds = dynamic_cast<TDataSet*>(window->FindComponent(name));
  if (!ds) throw EReportError(std::string("Componente '") + name + "' não encontrado em FormPrincipal");
  return ds;
}

// The window that holds both datasets the layouts read.
bool HoldsTheDataSets(const TComponent* c) {
  return c && dynamic_cast<TDataSet*>(c->FindComponent("Qry_Clientes")) &&
         dynamic_cast<TDataSet*>(c->FindComponent("CS_Individual"));
}

}  // namespace

void Tform_Relatorio::BindDataSets(TDataSet* clientes, TDataSet* individual) {
  QuickRep1->SetDataSet(clientes);
  QuickRep2->SetDataSet(individual);
}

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

void Tform_Relatorio::FormClose(TComponent*, TCloseAction& action) { action = caFree; }

void Tform_Relatorio::Close() {
  TCloseAction action = caHide;
  FormClose(this, action);
  if (action == caFree) delete this;
}

}  // namespace carvina
