// The stored description of TFormPrincipal: every component of the window
// with its stored properties. Data components come first, so that the
// controls showing them (made later, freed first) never outlive them.
#include <initializer_list>

#include "window/FormPrincipal.h"

namespace carvina {

namespace {

template <class T>
T* Make(TComponent* owner, const char* name) {
  T* c = new T(owner);
  c->SetName(name);
  return c;
}

template <class T>
T* Place(TComponent* owner, const char* name, TControl* parent, int left, int top, int width,
         int height) {
  T* c = Make<T>(owner, name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

void SetLines(TStringList& list, std::initializer_list<const char*> lines) {
  list.BeginUpdate();
  list.Clear();
  for (const char* l : lines) list.Add(l);
  list.EndUpdate();
}

TField* AddField(TDataSet* ds, const std::string& componentPrefix, const char* name,
                 TFieldType type, int size, const char* origin, bool required = false) {
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  if (origin) def.Origin = origin;
  return &ds->AddPersistentField(def, componentPrefix + name);
}

// What every query is stored with; its web-server settings are the
// defaults (each statement takes the database's).
void StoreQuerySettings(TVornIBQuery* q, TVornIBDatabase* db, TVornIBTransaction* tr) {
  q->SetDatabase(db);
  q->SetTransaction(tr);
  q->SetReadOnly(true);
  q->SetMultiTierProps(TVornMultiTierProps());
}

// The background of the two code and city edits.
constexpr TColor kLightGrey = RGBColor(245, 245, 245);

TFont ArialFont(int height, bool bold = false, TColor color = clWindowText) {
  TFont f;
  f.Name = "Arial";
  f.Height = height;
  f.Bold = bold;
  f.Color = color;
  return f;
}

}  // namespace

void TFormPrincipal::CreateComponents() {
  CreateFormProperties();
  CreateDatabase();
  CreateQueries();
  CreateIndividualList();
  CreateSourcesAndDialogs();
  CreatePageControl();
  CreateCitiesPage();
  CreateIndividualPage();
  CreateRoutePage();
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
}

// ---- The form itself ----
void TFormPrincipal::CreateFormProperties() {
  SetName("FormPrincipal");
  SetCaption("Formulário Padrão");
  SetBorderStyle(TFormBorderStyle::bsNone);
  SetWindowState(TWindowState::wsMaximized);
  SetClientSize(604, 423);
  SetColor(clWindow);
  SetFont(ArialFont(11));
}

// ---- The database component and its transactions ----
void TFormPrincipal::CreateDatabase() {
  AIBXIR = Make<TVornIBDatabase>(this, "AIBXIR");
  AIBXIR->SetLoginPrompt(false);
  // Placeholders only: start-up always puts the host's credentials here.
  SetLines(AIBXIR->Params(), {"user_name=", "password="});
  AIBXIR->SetIdleTimer(0);
  AIBXIR->SetSQLDialect(3);
  AIBXIR->SetTraceFlags(0);
  AIBXIR->SetUseRegProps(true);
  AIBXIR->SetAlwaysConnected(false);
  // The stored multi-tier settings are the defaults (not active, the web
  // server's stored names); the settings file fills them in at every connect.
  AIBXIR->SetVornMultiTierProps(TVornMultiTierProps());

  AIBTransaction1 = Make<TVornIBTransaction>(this, "AIBTransaction1");
  AIBTransaction1->SetDefaultDatabase(AIBXIR);
  Tr_Rota = Make<TVornIBTransaction>(this, "Tr_Rota");
  Tr_Rota->SetDefaultDatabase(AIBXIR);
  Tr_Vendedores = Make<TVornIBTransaction>(this, "Tr_Vendedores");
  Tr_Vendedores->SetDefaultDatabase(AIBXIR);
  AIBXIR->SetDefaultTransaction(AIBTransaction1);
}

// ---- The queries with their statements and stored fields ----
void TFormPrincipal::CreateQueries() {
  Qry_Cidades = Make<TVornIBQuery>(this, "Qry_Cidades");
  StoreQuerySettings(Qry_Cidades, AIBXIR, AIBTransaction1);
  SetLines(Qry_Cidades->SQL(), {"SELECT ", "distinct CIDADE,", "UF", "", "FROM ", "CLIENTES", "",
                                "WHERE ", "CIDADE LIKE :XNOME", "", "ORDER BY ", "CIDADE,UF"});
  Qry_CidadesCIDADE = AddField(Qry_Cidades, "Qry_Cidades", "CIDADE", ftString, 30, "CLIENTES.CIDADE");
  Qry_CidadesUF = AddField(Qry_Cidades, "Qry_Cidades", "UF", ftString, 2, "CLIENTES.UF");

  Qry_Clientes = Make<TVornIBQuery>(this, "Qry_Clientes");
  StoreQuerySettings(Qry_Clientes, AIBXIR, AIBTransaction1);
  SetLines(Qry_Clientes->SQL(), {"SELECT * FROM CLIENTES"});
  {
    struct Col {
      const char* name;
      TFieldType type;
      int size;
    };
    static const Col cols[] = {
        {"CODIGO", ftInteger, 0},        {"COD_VENDEDOR", ftInteger, 0},
        {"CREDITO", ftFloat, 0},         {"ROTA", ftString, 1},
        {"NOME_RAZAO", ftString, 30},    {"FANTASIA", ftString, 30},
        {"CONTATO", ftString, 20},       {"ENDERECO", ftString, 30},
        {"BAIRRO", ftString, 15},        {"CIDADE", ftString, 30},
        {"CEP", ftString, 9},            {"UF", ftString, 2},
        {"E_MAIL", ftString, 80},        {"TELEFONE_COMERCIAL", ftString, 14},
        {"TELEFONE_RESIDENCIAL", ftString, 14}, {"CELULAR", ftString, 14},
        {"DATA_CADASTRO", ftDate, 0},    {"DATA_NASCIMENTO", ftDate, 0},
        {"ULTIMA_ATUALIZACAO", ftDate, 0}, {"ATIVO", ftString, 3},
        {"OBS", ftMemo, 0},              {"FOTO", ftBlob, 0},
        {"CPF_CNPJ", ftString, 18},      {"RG_IE", ftString, 19},
        {"CAMPO1", ftString, 30},        {"CAMPO2", ftString, 15},
        {"CAMPO3", ftString, 30},        {"CAMPO4", ftString, 2},
        {"ICMS", ftFloat, 0},            {"LOCAL_REFERENCIA", ftString, 50},
        {"NOME_POPULAR", ftString, 50},  {"CPF", ftString, 18},
    };
    for (const Col& c : cols)
      AddField(Qry_Clientes, "Qry_Clientes", c.name, c.type, c.size,
               (std::string("CLIENTES.") + c.name).c_str());
  }

  Qry_Rota = Make<TVornIBQuery>(this, "Qry_Rota");
  StoreQuerySettings(Qry_Rota, AIBXIR, Tr_Rota);
  SetLines(Qry_Rota->SQL(),
           {"UPDATE CLIENTES", "SET ", "COD_VENDEDOR =:XCOD_VENDEDOR,",
            "ULTIMA_ATUALIZACAO =  (SELECT CURRENT_DATE FROM RDB$DATABASE)", "WHERE",
            "(UF =:XUF)", "AND", "(CIDADE =:XCIDADE)"});

  Qry_ClienteIndividual = Make<TVornIBQuery>(this, "Qry_ClienteIndividual");
  StoreQuerySettings(Qry_ClienteIndividual, AIBXIR, AIBTransaction1);
  SetLines(Qry_ClienteIndividual->SQL(), {"SELECT * FROM CLIENTES", "WHERE ", "CODIGO =:XCODIGO"});

  Qry_Vendedores = Make<TVornIBQuery>(this, "Qry_Vendedores");
  StoreQuerySettings(Qry_Vendedores, AIBXIR, Tr_Vendedores);
  SetLines(Qry_Vendedores->SQL(),
           {"SELECT CODIGO, NOME FROM VENDEDORES", "WHERE ATIVO = 'SIM'", "ORDER BY NOME"});
  Qry_VendedoresCODIGO =
      AddField(Qry_Vendedores, "Qry_Vendedores", "CODIGO", ftInteger, 0, "VENDEDORES.CODIGO", true);
  Qry_VendedoresNOME =
      AddField(Qry_Vendedores, "Qry_Vendedores", "NOME", ftString, 30, "VENDEDORES.NOME", true);
}

// ---- The individual list: open and empty, never stored ----
void TFormPrincipal::CreateIndividualList() {
  CS_Individual = Make<TClientDataSet>(this, "CS_Individual");
  AddField(CS_Individual, "CS_Individual", "Codigo", ftInteger, 0, nullptr)
      ->SetDisplayLabel("Código");
  AddField(CS_Individual, "CS_Individual", "Nome", ftString, 50, nullptr);
  AddField(CS_Individual, "CS_Individual", "Endereco", ftString, 50, nullptr)
      ->SetDisplayLabel("Endereço");
  AddField(CS_Individual, "CS_Individual", "Bairro", ftString, 30, nullptr);
  AddField(CS_Individual, "CS_Individual", "Cidade", ftString, 30, nullptr);
  AddField(CS_Individual, "CS_Individual", "UF", ftString, 2, nullptr);
  AddField(CS_Individual, "CS_Individual", "CEP", ftString, 10, nullptr);
  AddField(CS_Individual, "CS_Individual", "Telefone", ftString, 20, nullptr);
  CS_Individual->CreateDataSet();
}

// ---- Data sources and dialogs ----
void TFormPrincipal::CreateSourcesAndDialogs() {
  ds_cidades = Make<TDataSource>(this, "ds_cidades");
  ds_cidades->SetDataSet(Qry_Cidades);
  DS_Individual = Make<TDataSource>(this, "DS_Individual");
  DS_Individual->SetDataSet(CS_Individual);
  DS_Vendedores = Make<TDataSource>(this, "DS_Vendedores");
  DS_Vendedores->SetDataSet(Qry_Vendedores);
  OpenDialog1 = Make<TOpenDialog>(this, "OpenDialog1");
  SaveDialog1 = Make<TSaveDialog>(this, "SaveDialog1");
}

// ---- The page control and its three tabs ----
void TFormPrincipal::CreatePageControl() {
  Grupo1 = Place<TPageControl>(this, "Grupo1", this, 0, 0, 587, 399);
  Grupo1->SetVisible(false);  // start-up shows it once the database is open
  TabSheet1 = Make<TTabSheet>(this, "TabSheet1");
  TabSheet1->SetCaption("Cidades");
  TabSheet1->SetPageControl(Grupo1);
  TabSheet2 = Make<TTabSheet>(this, "TabSheet2");
  TabSheet2->SetCaption("Individual");
  TabSheet2->SetPageControl(Grupo1);
  TabSheet3 = Make<TTabSheet>(this, "TabSheet3");
  TabSheet3->SetCaption("Rota");
  TabSheet3->SetPageControl(Grupo1);
  Grupo1->SetActivePageIndex(0);
}

// ---- "Cidades" ----
void TFormPrincipal::CreateCitiesPage() {
  Grupo2 = Place<TPanel>(this, "Grupo2", TabSheet1, 0, 0, 579, 371);
  Grupo2->SetBevelInner(TBevelCut::bvRaised);
  Grupo2->SetBorderStyle(TBorderStyle::bsSingle);

  Label1 = Place<TLabel>(this, "Label1", Grupo2, 8, 8, 140, 14);
  Label1->SetCaption("Cidade que contenha :");
  Label1->SetFont(ArialFont(11, true, clHighlight));

  Edit1 = Place<TEdit>(this, "Edit1", Grupo2, 8, 24, 241, 19);
  Edit1->SetCharCase(TEditCharCase::ecUpperCase);
  Edit1->SetColor(kLightGrey);
  Edit1->OnKeyDown = [this](TComponent* s, uint16_t& k, TShiftState sh) { Edit1KeyDown(s, k, sh); };

  DBGrid1 = Place<TDBGrid>(this, "DBGrid1", Grupo2, 8, 50, 241, 310);
  DBGrid1->SetDataSource(ds_cidades);
  DBGrid1->SetOptions(kDBGridDefaultOptions & ~(dgIndicator | dgColLines | dgRowLines));
  DBGrid1->SetFont(ArialFont(11, true, clBlue));
  for (const char* f : {"CIDADE", "UF"}) {
    TColumn& col = DBGrid1->AddColumn(f);
    col.HasTitleFont = true;
    col.TitleFont = ArialFont(11, true);
  }
  DBGrid1->OnDblClick = [this](TComponent* s) { DBGrid1DblClick(s); };

  Label2 = Place<TLabel>(this, "Label2", Grupo2, 292, 32, 200, 14);
  Label2->SetCaption("Lista de Cidade a Ser Impressa");
  Label2->SetFont(ArialFont(11, true, clHighlight));

  ListBox1 = Place<TListBox>(this, "ListBox1", Grupo2, 292, 50, 279, 310);
  ListBox1->SetFont(ArialFont(11, true, clBlue));

  struct Btn {
    TSpeedButton** member;
    const char* name;
    TGlyph glyph;
    void (TFormPrincipal::*handler)(TComponent*);
  };
  const Btn buttons[] = {
      {&FlatSpeedButton3, "FlatSpeedButton3", TGlyph::ArrowRightRed, &TFormPrincipal::FlatSpeedButton3Click},
      {&FlatSpeedButton4, "FlatSpeedButton4", TGlyph::ArrowLeftRed, &TFormPrincipal::FlatSpeedButton4Click},
      {&FlatSpeedButton5, "FlatSpeedButton5", TGlyph::FloppyDisk, &TFormPrincipal::FlatSpeedButton5Click},
      {&FlatSpeedButton6, "FlatSpeedButton6", TGlyph::FolderOpenYellow, &TFormPrincipal::FlatSpeedButton6Click},
      {&FlatSpeedButton1, "FlatSpeedButton1", TGlyph::Eraser, &TFormPrincipal::FlatSpeedButton1Click},
      {&FlatSpeedButton2, "FlatSpeedButton2", TGlyph::Printer, &TFormPrincipal::FlatSpeedButton2Click},
      {&SpeedButton1, "SpeedButton1", TGlyph::PageArrowRightRed, &TFormPrincipal::SpeedButton1Click},
  };
  int top = 60;
  for (const Btn& b : buttons) {
    TSpeedButton* sb = Place<TSpeedButton>(this, b.name, Grupo2, 257, top, 27, 27);
    sb->SetGlyph(b.glyph);
    auto handler = b.handler;
    sb->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
    *b.member = sb;
    top += 40;
  }

  Panel1 = Place<TPanel>(this, "Panel1", TabSheet1, 140, 160, 300, 41);
  Panel1->SetCaption("Aguarde... Gerando Relatório");
  Panel1->SetFont(ArialFont(16, true, clBlack));
  Panel1->SetVisible(false);
}

// ---- "Individual" ----
void TFormPrincipal::CreateIndividualPage() {
  Label3 = Place<TLabel>(this, "Label3", TabSheet2, 8, 12, 44, 14);
  Label3->SetCaption("Código:");
  Label3->SetFont(ArialFont(11, true));

  ECodigo = Place<TEdit>(this, "ECodigo", TabSheet2, 56, 8, 81, 19);
  ECodigo->SetCharCase(TEditCharCase::ecUpperCase);
  ECodigo->SetColor(kLightGrey);
  ECodigo->OnKeyDown = [this](TComponent* s, uint16_t& k, TShiftState sh) { ECodigoKeyDown(s, k, sh); };

  LCliente = Place<TLabel>(this, "LCliente", TabSheet2, 148, 12, 417, 14);
  LCliente->SetCaption("Nome do Cliente");
  LCliente->SetFont(ArialFont(11, false, clRed));
  // It shows the customer's name: "&" is a letter of the name.
  LCliente->SetShowAccelChar(false);

  DBGrid2 = Place<TDBGrid>(this, "DBGrid2", TabSheet2, 8, 36, 563, 296);
  DBGrid2->SetDataSource(DS_Individual);
  DBGrid2->SetOptions(kDBGridDefaultOptions & ~dgIndicator);
  DBGrid2->SetTitleFont(ArialFont(13, true));
  for (const char* f : {"Codigo", "Nome", "Endereco", "Bairro", "Cidade", "UF", "CEP", "Telefone"}) {
    TColumn& col = DBGrid2->AddColumn(f);
    const std::string name = f;
    if (name == "Endereco" || name == "Bairro" || name == "Cidade") col.Width = 250;
  }

  Button2 = Place<TButton>(this, "Button2", TabSheet2, 336, 340, 75, 25);
  Button2->SetCaption("Limpar");
  Button2->OnClick = [this](TComponent* s) { Button2Click(s); };
  Button3 = Place<TButton>(this, "Button3", TabSheet2, 416, 340, 75, 25);
  Button3->SetCaption("Excluir");
  Button3->OnClick = [this](TComponent* s) { Button3Click(s); };
  Button4 = Place<TButton>(this, "Button4", TabSheet2, 496, 340, 75, 25);
  Button4->SetCaption("Imprimir");
  Button4->OnClick = [this](TComponent* s) { Button4Click(s); };
}

// ---- "Rota" ----
void TFormPrincipal::CreateRoutePage() {
  GroupBox1 = Place<TGroupBox>(this, "GroupBox1", TabSheet3, 8, 8, 313, 137);
  GroupBox1->SetCaption("Opções");

  Label4 = Place<TLabel>(this, "Label4", GroupBox1, 12, 24, 60, 14);
  Label4->SetCaption("Vendedor:");
  Label4->SetFont(ArialFont(11, true));

  CVendedores = Place<TDBLookupComboBox>(this, "CVendedores", GroupBox1, 12, 40, 289, 21);
  CVendedores->SetListSource(DS_Vendedores);
  CVendedores->SetKeyField("NOME");
  CVendedores->SetListField("NOME");

  Label6 = Place<TLabel>(this, "Label6", GroupBox1, 12, 72, 180, 14);
  Label6->SetCaption("Compram nos últimos(Anos):");
  Label6->SetFont(ArialFont(11, true));

  STempo = Place<TSpinEdit>(this, "STempo", GroupBox1, 12, 88, 89, 22);
  STempo->SetMinValue(0);
  STempo->SetMaxValue(0);  // equal bounds: no range
  STempo->SetValue(730);

  Button1 = Place<TButton>(this, "Button1", GroupBox1, 226, 96, 75, 25);
  Button1->SetCaption("Imprimir");
  Button1->OnClick = [this](TComponent* s) { Button1Click(s); };
}

}  // namespace carvina
