// The module's main window: three tabs ("Cidades", "Individual", "Rota")
// over the host's database, with the data components the commands and the
// report form work on. The stored description (FormPrincipal_dfm.cpp)
// builds every component and sets its properties; this class adds the
// handlers and the steps CallProc runs on the window at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/db/dataset.h"
#include "platform/ui/dbctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "window/main_window.h"

namespace carvina {

// The window is also what CallProc's start-up sequence drives: the Startup*
// steps below are that interface's, written here once.
class TFormPrincipal : public TForm, public TModuleMainWindow {
 public:
  // parentWindow: the host's window the form lives in (0: none, as in the
  // headless tests and tools). The form is shown at once, as stored.
  explicit TFormPrincipal(uintptr_t parentWindow = 0);
  ~TFormPrincipal() override;

  // ---- Controls ----
  TPageControl* Grupo1;
  TTabSheet* TabSheet1;
  TPanel* Grupo2;
  TLabel* Label1;
  TEdit* Edit1;
  TDBGrid* DBGrid1;
  TLabel* Label2;
  TListBox* ListBox1;
  TSpeedButton* FlatSpeedButton3;
  TSpeedButton* FlatSpeedButton4;
  TSpeedButton* FlatSpeedButton5;
  TSpeedButton* FlatSpeedButton6;
  TSpeedButton* FlatSpeedButton1;
  TSpeedButton* FlatSpeedButton2;
  TSpeedButton* SpeedButton1;
  TPanel* Panel1;
  TTabSheet* TabSheet2;
  TLabel* Label3;
  TEdit* ECodigo;
  TLabel* LCliente;
  TDBGrid* DBGrid2;
  TButton* Button2;
  TButton* Button3;
  TButton* Button4;
  TTabSheet* TabSheet3;
  TGroupBox* GroupBox1;
  TLabel* Label4;
  TDBLookupComboBox* CVendedores;
  TLabel* Label6;
  TSpinEdit* STempo;
  TButton* Button1;

  // ---- Data components ----
  TVornIBDatabase* AIBXIR;
  TVornIBTransaction* AIBTransaction1;
  TVornIBTransaction* Tr_Rota;
  TVornIBTransaction* Tr_Vendedores;
  TVornIBQuery* Qry_Cidades;
  TField* Qry_CidadesCIDADE;
  TField* Qry_CidadesUF;
  TVornIBQuery* Qry_Clientes;
  TVornIBQuery* Qry_Rota;
  TVornIBQuery* Qry_ClienteIndividual;
  TVornIBQuery* Qry_Vendedores;
  TField* Qry_VendedoresCODIGO;
  TField* Qry_VendedoresNOME;
  TClientDataSet* CS_Individual;
  TDataSource* ds_cidades;
  TDataSource* DS_Individual;
  TDataSource* DS_Vendedores;
  TOpenDialog* OpenDialog1;
  TSaveDialog* SaveDialog1;

  // ---- Handlers ----
  void FormCreate(TComponent* sender);
  void FormClose(TComponent* sender, TCloseAction& action);
  void AppException(TComponent* sender, const Exception& e);
  void WriteErrorLog(const std::string& message, const std::string& className,
                     const std::string& caption, const std::string& focusName) noexcept;

  void Edit1KeyDown(TComponent* sender, uint16_t& key, TShiftState shift);
  void DBGrid1DblClick(TComponent* sender);
  void FlatSpeedButton3Click(TComponent* sender);
  void FlatSpeedButton4Click(TComponent* sender);
  void FlatSpeedButton5Click(TComponent* sender);
  void FlatSpeedButton6Click(TComponent* sender);
  void FlatSpeedButton1Click(TComponent* sender);
  void FlatSpeedButton2Click(TComponent* sender);
  void SpeedButton1Click(TComponent* sender);
  void ECodigoKeyDown(TComponent* sender, uint16_t& key, TShiftState shift);
  void Button2Click(TComponent* sender);
  void Button3Click(TComponent* sender);
  void Button4Click(TComponent* sender);
  void Button1Click(TComponent* sender);

  // ---- Start-up steps of CallProc, in their order ----
  void SetNotices(TMainWindowNotices notices) override;
  WindowHandle StartupHandle() const override;
  void StartupSetCaption(const std::string& caption) override;
  void StartupDisconnect() override;
  void StartupSetDatabaseName(const std::string& name) override;
  void StartupSetCredentials(const std::string& user, const std::string& password) override;
  void StartupConnect() override;
  void StartupOpenCities() override;
  void StartupCentrePages() override;
  void StartupShowPages() override;
  void StartupRestartSalespersonTransaction() override;
  void StartupOpenSalespersons() override;
  void StartupSelectFirstTab() override;
  void StartupShow() override;

  // Told when the user closes the window, and while it is destroyed (with
  // its handle); nothing by default. SetNotices sets both.
  std::function<void()> OnHostClosed;
  std::function<void(WindowHandle)> OnWindowDestroyed;

  // The largest city list file the load command reads: a line is some 35
  // bytes, so this holds tens of thousands of cities, and a stray huge or
  // endless file is refused before it can take the host's memory.
  static constexpr unsigned kCityListMaxBytes = 2u * 1024 * 1024;

  // The most cities the city report puts into one statement. Each city is
  // one more OR in its WHERE, and a Firebird 3 server parses the chain by
  // recursion: on a 64-bit Linux server with 8 MB thread stacks about
  // 21 000 of them crash the whole server (20 000 pass; the probe is
  // bench/fb_boolean_limit.sh). A server whose threads have smaller stacks
  // dies sooner, hence the tenfold margin.
  static constexpr int kCityReportMaxCities = 2000;

  // The text of a city list line cut at its fixed positions.
  static std::string CityListUF(const std::string& line);
  static std::string CityListCity(const std::string& line);

 private:
  // The stored description (FormPrincipal_dfm.cpp), in its parts: data
  // components first, then the pages and their controls.
  void CreateComponents();
  void CreateFormProperties();
  void CreateDatabase();
  void CreateQueries();
  void CreateIndividualList();
  void CreateSourcesAndDialogs();
  void CreatePageControl();
  void CreateCitiesPage();
  void CreateIndividualPage();
  void CreateRoutePage();
  void AddCityOfCurrentRow();
  void FocusCode();

  int hookToken_ = 0;
};

// The message of the city report refused for an empty list.
inline constexpr const char* kEmptyCityList = "A lista de cidades está vazia.";
// The city report refused for a list over kCityReportMaxCities.
std::string CityReportTooManyCities(int cities);
// What the message of a city list file over kCityListMaxBytes says after
// "O arquivo "NAME" ".
inline constexpr const char* kCityListTooLarge =
    "é grande demais para uma lista de cidades (o limite é de 2 MB).";
// The question before a saved list replaces a file of that name.
inline constexpr const char* kReplaceCityListFile =
    "O arquivo já existe. Deseja substituí-lo?";

}  // namespace carvina
