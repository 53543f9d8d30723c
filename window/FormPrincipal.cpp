// TFormPrincipal's handlers: creation and close, the unhandled-error
// report, the commands of the three tabs, and the start-up steps.
#include "window/FormPrincipal.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "data/Utils.h"
#include "platform/sys/convert.h"
#include "platform/sys/error_log.h"
#include "platform/sys/files.h"
#include "platform/ui/dialogs.h"
#include "window/report_calls.h"

namespace carvina {

namespace {

// The main windows alive, oldest first: the unhandled-error hook belongs to
// the newest. (The report form finds its window among the global
// components, where each window also registers itself.)
std::vector<TFormPrincipal*>& LiveWindows() {
  static std::vector<TFormPrincipal*> windows;
  return windows;
}

// Component names are unique: a second window is FormPrincipal_1, and so on.
std::string UniqueWindowName() {
  std::string name = "FormPrincipal";
  for (int n = 1; FindGlobalComponent(name); ++n) name = "FormPrincipal_" + std::to_string(n);
  return name;
}

// Hides the waiting panel on every way out of the city report.
class TPanelShown {
 public:
  explicit TPanelShown(TPanel* p) : p_(p) {
    p_->Show();
    // On screen before the statement blocks the thread.
    p_->Repaint();
  }
  ~TPanelShown() { p_->Hide(); }
  TPanelShown(const TPanelShown&) = delete;
  TPanelShown& operator=(const TPanelShown&) = delete;

 private:
  TPanel* p_;
};

}  // namespace

TFormPrincipal::TFormPrincipal(uintptr_t parentWindow) : TForm(nullptr) {
  // The stored description first: the window is then made under the host's
  // window with the stored border (none) and state, not the defaults.
  CreateComponents();
  if (parentWindow) SetParentWindow(parentWindow);
  SetName(UniqueWindowName());
  LiveWindows().push_back(this);
  RegisterGlobalComponent(this);
  FormCreate(this);
  // Stored visible: shown as soon as it is made, the page control still hidden.
  SetVisible(true);
}

TFormPrincipal::~TFormPrincipal() {
  // Whoever started the window forgets its handle before the handle goes.
  if (OnWindowDestroyed) {
    try {
      OnWindowDestroyed(reinterpret_cast<WindowHandle>(Handle()));
    } catch (...) {
    }
  }
  UnregisterGlobalComponent(this);
  auto& live = LiveWindows();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The hook must never run for a window that is gone. When it was ours,
  // the newest window still open takes the report over again.
  Application().ClearOnException(hookToken_);
  if (!Application().HasOnException() && !live.empty()) live.back()->FormCreate(live.back());
}

// ---- Creation, close and the unhandled-error report -------------------------

void TFormPrincipal::FormCreate(TComponent*) {
  hookToken_ = Application().SetOnException(
      [this](TComponent* sender, const Exception& e) { AppException(sender, e); });
}

void TFormPrincipal::FormClose(TComponent*, TCloseAction& action) {
  if (OnHostClosed) OnHostClosed();
  action = TCloseAction::caFree;
}

void TFormPrincipal::AppException(TComponent*, const Exception& e) {
  TControl* active = ActiveControl();
  const std::string focusName = active ? active->Name() : std::string();
  const std::string caption = Caption();
  const std::string className = e.ClassName();
  WriteErrorLog(e.Message(), className, caption, focusName);
  Dialogs().Notice(AppExceptionText(e.Message()));
}

void TFormPrincipal::WriteErrorLog(const std::string& message, const std::string& className,
                                   const std::string& caption,
                                   const std::string& focusName) noexcept {
  carvina::WriteErrorLog(message, className, caption, focusName);
}

// ---- "Cidades": search and the city list -----------------------------------

std::string TFormPrincipal::CityListUF(const std::string& line) { return Trim(line.substr(0, 2)); }

std::string TFormPrincipal::CityListCity(const std::string& line) {
  return line.size() < 4 ? std::string() : Trim(line.substr(3, 255));
}

void TFormPrincipal::Edit1KeyDown(TComponent*, uint16_t& key, TShiftState) {
  if (key != vk::Return) return;
  Qry_Cidades->Close();
  Qry_Cidades->Params()[0].SetAsString("%" + Edit1->Text() + "%");
  try {
    Qry_Cidades->Open();
  } catch (...) {
    // A failed search (an attachment the server dropped) keeps its text,
    // selected: Enter repeats it, and typing it again replaces it instead
    // of searching for the text twice over.
    Edit1->SelectAll();
    throw;
  }
  Edit1->Clear();
  Edit1->SetFocus();
}

void TFormPrincipal::AddCityOfCurrentRow() {
  ListBox1->Items().Add(Qry_CidadesUF->AsString() + "/" + Qry_CidadesCIDADE->AsString());
}

void TFormPrincipal::DBGrid1DblClick(TComponent*) { AddCityOfCurrentRow(); }

void TFormPrincipal::FlatSpeedButton3Click(TComponent*) { AddCityOfCurrentRow(); }

void TFormPrincipal::FlatSpeedButton4Click(TComponent*) {
  const int index = ListBox1->ItemIndex();
  if (index >= 0) ListBox1->Items().Delete(index);
}

void TFormPrincipal::FlatSpeedButton5Click(TComponent*) {
  if (!SaveDialog1->Execute()) return;
  const std::string& path = SaveDialog1->FileName();
  if (FileExists(path) && Dialogs().Confirm(kReplaceCityListFile) != TDialogResult::Yes) return;
  // Through a temporary file: a failed write keeps the old list intact.
  WriteFileAtomic(path, ListBox1->Items().Text());
}

void TFormPrincipal::FlatSpeedButton6Click(TComponent*) {
  if (!OpenDialog1->Execute()) return;
  const std::string& path = OpenDialog1->FileName();
  std::string text;
  if (!ReadFileUpTo(path, kCityListMaxBytes, text))
    throw EFOpenError("O arquivo \"" + path + "\" " + kCityListTooLarge);
  TStringList lines;
  lines.SetText(text);
  ListBox1->Items().Assign(lines.Lines());
}

void TFormPrincipal::FlatSpeedButton1Click(TComponent*) { ListBox1->Items().Clear(); }

// ---- "Cidades": the city report --------------------------------------------

void TFormPrincipal::FlatSpeedButton2Click(TComponent*) {
  const TListBoxItems& list = ListBox1->Items();
  if (list.Count() == 0) {
    Dialogs().Notice(kEmptyCityList);
    return;
  }
  if (list.Count() > kCityReportMaxCities) {
    Dialogs().Notice(CityReportTooManyCities(list.Count()));
    return;
  }
  {
    TPanelShown wait(Panel1);
    Qry_Clientes->Close();
    TStringList& sql = Qry_Clientes->SQL();
    sql.BeginUpdate();
    sql.Clear();
    sql.Add("SELECT * FROM CLIENTES");
    for (int i = 0; i < list.Count(); ++i) {
      const std::string& line = list[i];
      sql.Add((i == 0 ? "WHERE ((CIDADE = " : "or ((CIDADE = ") + QuotedStr(CityListCity(line)) +
              ")");
      sql.Add("AND (UF  = " + QuotedStr(CityListUF(line)) + "))");
    }
    sql.Add("Order by CIDADE,BAIRRO,ENDERECO");
    sql.EndUpdate();
    Qry_Clientes->Open();
  }
  PreviewCityLayout(this);
}

std::string CityReportTooManyCities(int cities) {
  return "A lista tem " + std::to_string(cities) + " cidades; o relatório aceita no máximo " +
         std::to_string(TFormPrincipal::kCityReportMaxCities) + " de uma vez.";
}

// ---- "Cidades": route reassignment -----------------------------------------

void TFormPrincipal::SpeedButton1Click(TComponent*) {
  std::string typed;
  if (!Dialogs().InputBox("Mudar Rota", "Entre com o código do vendedor", "", typed)) return;
  if (DigitsOnly(typed).empty()) return;
  // Only a plain Yes moves the customers: closing the question is no consent.
  if (Dialogs().Confirm("Deseja realmente mudar todas essas cidades para a nova rota?") !=
      TDialogResult::Yes)
    return;
  // A copy: the list box is the user's, and a box shown below must not
  // see it change under the loop.
  const std::vector<std::string> lines = ListBox1->Items().Lines();
  for (const std::string& line : lines) {
    try {
      Tr_Rota->SetActive(false);
      Tr_Rota->StartTransaction();
      Qry_Rota->Close();
      Qry_Rota->Params()[0].SetAsInteger(StrToInt(typed));
      Qry_Rota->Params()[1].SetAsString(CityListUF(line));
      Qry_Rota->Params()[2].SetAsString(CityListCity(line));
      Qry_Rota->ExecSQL();
      Tr_Rota->Commit();
    } catch (const std::exception&) {
      // One message per city; the transaction left open is rolled back by
      // the next line's first step.
      Dialogs().Error("Não foi póssível mudar rota.");
    }
  }
  Dialogs().Notice("Operação conclída.");
}

// ---- "Individual" -----------------------------------------------------------

void TFormPrincipal::FocusCode() {
  ECodigo->SetFocus();
  ECodigo->SelectAll();
}

void TFormPrincipal::ECodigoKeyDown(TComponent*, uint16_t& key, TShiftState) {
  if (key != vk::Return) return;
  if (ECodigo->Text().empty()) {
    Dialogs().Notice("Código inválido");
    FocusCode();
    return;
  }
  Qry_ClienteIndividual->Close();
  const int32_t code = StrToInt(ECodigo->Text());
  Qry_ClienteIndividual->Params()[0].SetAsInteger(code);
  Qry_ClienteIndividual->Open();
  if (!Qry_ClienteIndividual->IsEmpty()) {
    TDataSet& found = *Qry_ClienteIndividual;
    LCliente->SetCaption(found.FieldByName("NOME_RAZAO").AsString());
    CS_Individual->First();
    if (CS_Individual->Locate("Codigo", TVariant::FromInteger(code)))
      CS_Individual->Edit();
    else
      CS_Individual->Append();
    CS_Individual->FieldByName("Codigo").SetAsInteger(found.FieldByName("CODIGO").AsInteger());
    static const char* const copied[][2] = {
        {"Nome", "NOME_RAZAO"}, {"Endereco", "ENDERECO"}, {"Bairro", "BAIRRO"},
        {"Cidade", "CIDADE"},   {"UF", "UF"},             {"CEP", "CEP"},
        {"Telefone", "TELEFONE_COMERCIAL"},
    };
    for (const auto& c : copied)
      CS_Individual->FieldByName(c[0]).SetAsString(found.FieldByName(c[1]).AsString());
    CS_Individual->Post();
    ECodigo->SetFocus();
  } else {
    Dialogs().Notice("Cliente não encontrado");
    ECodigo->SetFocus();
  }
  ECodigo->SelectAll();
}

void TFormPrincipal::Button2Click(TComponent*) {
  CS_Individual->EmptyDataSet();
  FocusCode();
}

void TFormPrincipal::Button3Click(TComponent*) {
  if (Dialogs().Confirm("Deseja realmente excluir esse registro?") == TDialogResult::Yes)
    CS_Individual->Delete();
  FocusCode();
}

void TFormPrincipal::Button4Click(TComponent*) {
  PreviewClientListLayout(this);
  FocusCode();
}

// ---- "Rota" -------------------------------------------------------------------

void TFormPrincipal::Button1Click(TComponent*) {
  Qry_Clientes->Close();
  TStringList& sql = Qry_Clientes->SQL();
  sql.BeginUpdate();
  sql.Clear();
  sql.Add("SELECT DISTINCT CLIENTES.*, ROTAS_PALM.*");
  sql.Add("FROM CLIENTES, ROTAS_PALM, PEDIDOS_MESTRE");
  sql.Add("WHERE (CLIENTES.CIDADE = ROTAS_PALM.CIDADE)");
  sql.Add("AND (CLIENTES.UF  = ROTAS_PALM.UF)");
  sql.Add("AND (ROTAS_PALM.COD_VENDEDOR = " + Qry_VendedoresCODIGO->AsString() + ")");
  sql.Add("AND (CLIENTES.CODIGO = PEDIDOS_MESTRE.COD_CLIENTE)");
  sql.Add("AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - " + IntToStr(STempo->Value()) + ")");
  sql.Add("ORDER BY CLIENTES.CIDADE, CLIENTES.BAIRRO, CLIENTES.ENDERECO");
  sql.EndUpdate();
  Qry_Clientes->Open();
  PreviewCityLayout(this);
}

// ---- Start-up steps -----------------------------------------------------------

void TFormPrincipal::SetNotices(TMainWindowNotices notices) {
  OnHostClosed = std::move(notices.closed);
  OnWindowDestroyed = std::move(notices.destroyed);
}

WindowHandle TFormPrincipal::StartupHandle() const {
  return reinterpret_cast<WindowHandle>(Handle());
}

void TFormPrincipal::StartupSetCaption(const std::string& caption) { SetCaption(caption); }

void TFormPrincipal::StartupDisconnect() { AIBXIR->SetConnected(false); }

void TFormPrincipal::StartupSetDatabaseName(const std::string& name) {
  AIBXIR->SetDatabaseName(name);
}

void TFormPrincipal::StartupSetCredentials(const std::string& user, const std::string& password) {
  TStringList& p = AIBXIR->Params();
  p.Clear();
  p.Add("user_name=" + user);
  p.Add("password=" + password);
}

void TFormPrincipal::StartupConnect() { AIBXIR->SetConnected(true); }

void TFormPrincipal::StartupOpenCities() { Qry_Cidades->Open(); }

void TFormPrincipal::StartupCentrePages() {
  Grupo1->SetLeft(Width() / 2 - Grupo1->Width() / 2);
}

void TFormPrincipal::StartupShowPages() { Grupo1->Show(); }

void TFormPrincipal::StartupRestartSalespersonTransaction() {
  Tr_Vendedores->SetActive(false);
  Tr_Vendedores->SetActive(true);
}

void TFormPrincipal::StartupOpenSalespersons() {
  Qry_Vendedores->Close();
  Qry_Vendedores->Open();
  Qry_Vendedores->Last();
  Qry_Vendedores->First();
}

void TFormPrincipal::StartupSelectFirstTab() { Grupo1->SetActivePageIndex(0); }

void TFormPrincipal::StartupShow() {
  SetVisible(true);
  BringToFront();
}

// ---- The module's entry to the window -------------------------------------

TModuleMainWindow* CreateModuleMainWindow(WindowHandle parent) {
  auto* form = new TFormPrincipal(reinterpret_cast<uintptr_t>(parent));
  if (parent && !form->Handle()) {
    // No window under that parent (a handle that is no window): creating the
    // window failed, and the start-up stops before the host is told.
    delete form;
    throw EInvalidOperation("Não foi possível criar a janela do módulo");
  }
  return form;
}

}  // namespace carvina
