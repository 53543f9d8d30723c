// The window as stored, its start-up through CallProc's sequence, and its close.
#include <gtest/gtest.h>

#include "platform/sys/convert.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

std::vector<std::string> Lines(const TStringList& l) { return l.Lines(); }

TEST(FormPrincipalStored, WindowAndPageControl) {
  TFormPrincipal f;
  EXPECT_EQ(f.Name(), "FormPrincipal");
  EXPECT_EQ(f.Caption(), "Formulário Padrão");
  EXPECT_EQ(f.BorderStyle(), TFormBorderStyle::bsNone);
  EXPECT_EQ(f.WindowState(), TWindowState::wsMaximized);
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(f.ClientWidth(), 604);
  EXPECT_EQ(f.ClientHeight(), 423);
  EXPECT_EQ(f.Font().Name, "Arial");
  EXPECT_EQ(f.Font().Height, 11);
  EXPECT_FALSE(f.Grupo1->Visible());
  EXPECT_EQ(f.Grupo1->Top(), 0);
  EXPECT_EQ(f.Grupo1->Width(), 587);
  EXPECT_EQ(f.Grupo1->Height(), 399);
  ASSERT_EQ(f.Grupo1->PageCount(), 3);
  EXPECT_EQ(f.Grupo1->Pages(0)->Caption(), "Cidades");
  EXPECT_EQ(f.Grupo1->Pages(1)->Caption(), "Individual");
  EXPECT_EQ(f.Grupo1->Pages(2)->Caption(), "Rota");
  EXPECT_EQ(f.Grupo1->ActivePageIndex(), 0);
  EXPECT_FALSE(f.Panel1->Visible());
  EXPECT_EQ(f.Panel1->Caption(), "Aguarde... Gerando Relatório");
  EXPECT_EQ(f.LCliente->Caption(), "Nome do Cliente");
  EXPECT_EQ(f.STempo->Value(), 730);
  EXPECT_EQ(f.Edit1->CharCase(), TEditCharCase::ecUpperCase);
  EXPECT_EQ(f.ECodigo->CharCase(), TEditCharCase::ecUpperCase);
  EXPECT_EQ(f.CVendedores->KeyField(), "NOME");
  EXPECT_EQ(f.CVendedores->ListField(), "NOME");
  EXPECT_EQ(f.CVendedores->ListSource(), f.DS_Vendedores);
  // The seven picture buttons from top to bottom.
  const TSpeedButton* column[] = {f.FlatSpeedButton3, f.FlatSpeedButton4, f.FlatSpeedButton5,
                                  f.FlatSpeedButton6, f.FlatSpeedButton1, f.FlatSpeedButton2,
                                  f.SpeedButton1};
  for (int i = 1; i < 7; ++i) EXPECT_GT(column[i]->Top(), column[i - 1]->Top());
  EXPECT_EQ(f.FlatSpeedButton2->Glyph(), TGlyph::Printer);
  EXPECT_EQ(f.SpeedButton1->Glyph(), TGlyph::PageArrowRightRed);
}

TEST(FormPrincipalStored, DatabaseAndTransactions) {
  TFormPrincipal f;
  EXPECT_FALSE(f.AIBXIR->LoginPrompt());
  // Placeholders: no user or password is stored with the window.
  EXPECT_EQ(Lines(f.AIBXIR->Params()), (std::vector<std::string>{"user_name=", "password="}));
  EXPECT_EQ(f.AIBXIR->DefaultTransaction(), f.AIBTransaction1);
  EXPECT_EQ(f.AIBXIR->IdleTimer(), 0);
  EXPECT_EQ(f.AIBXIR->SQLDialect(), 3);
  EXPECT_TRUE(f.AIBXIR->UseRegProps());
  EXPECT_FALSE(f.AIBXIR->AlwaysConnected());
  const TVornMultiTierProps& p = f.AIBXIR->VornMultiTierProps();
  EXPECT_FALSE(p.Active);
  EXPECT_EQ(p.WebServer, "ixirwebserver.dll");
  EXPECT_EQ(p.AltWebServer, "xirwebserver.exe");
  EXPECT_FALSE(p.Compressed);
  EXPECT_EQ(p.ProxyPort, 0);
  EXPECT_FALSE(p.UseProxy);
  EXPECT_FALSE(p.ShowWait);
  for (TVornIBTransaction* t : {f.AIBTransaction1, f.Tr_Rota, f.Tr_Vendedores})
    EXPECT_EQ(t->DefaultDatabase(), f.AIBXIR);
  EXPECT_EQ(f.Qry_Rota->Transaction(), f.Tr_Rota);
  EXPECT_EQ(f.Qry_Vendedores->Transaction(), f.Tr_Vendedores);
  for (TVornIBQuery* q : {f.Qry_Cidades, f.Qry_Clientes, f.Qry_ClienteIndividual})
    EXPECT_EQ(q->Transaction(), f.AIBTransaction1);
  // The report form and the error log find components by these names.
  for (const char* name : {"AIBXIR", "Qry_Clientes", "CS_Individual", "Edit1", "ECodigo", "Tr_Rota"})
    EXPECT_NE(f.FindComponent(name), nullptr) << name;
}

struct StoredStatement {
  const char* query;
  std::vector<std::string> lines;
  std::vector<std::string> params;
};

TEST(FormPrincipalStored, StatementsLineByLine) {
  TFormPrincipal f;
  const StoredStatement table[] = {
      {"Qry_Cidades",
       {"SELECT ", "distinct CIDADE,", "UF", "", "FROM ", "CLIENTES", "", "WHERE ",
        "CIDADE LIKE :XNOME", "", "ORDER BY ", "CIDADE,UF"},
       {"XNOME"}},
      {"Qry_Clientes", {"SELECT * FROM CLIENTES"}, {}},
      {"Qry_Rota",
       {"UPDATE CLIENTES", "SET ", "COD_VENDEDOR =:XCOD_VENDEDOR,",
        "ULTIMA_ATUALIZACAO =  (SELECT CURRENT_DATE FROM RDB$DATABASE)", "WHERE", "(UF =:XUF)",
        "AND", "(CIDADE =:XCIDADE)"},
       {"XCOD_VENDEDOR", "XUF", "XCIDADE"}},
      {"Qry_ClienteIndividual", {"SELECT * FROM CLIENTES", "WHERE ", "CODIGO =:XCODIGO"}, {"XCODIGO"}},
      {"Qry_Vendedores",
       {"SELECT CODIGO, NOME FROM VENDEDORES", "WHERE ATIVO = 'SIM'", "ORDER BY NOME"},
       {}},
  };
  for (const StoredStatement& s : table) {
    SCOPED_TRACE(s.query);
    auto* q = dynamic_cast<TVornIBQuery*>(f.FindComponent(s.query));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Lines(q->SQL()), s.lines);
    ASSERT_EQ(q->Params().Count(), static_cast<int>(s.params.size()));
    for (size_t i = 0; i < s.params.size(); ++i) {
      EXPECT_EQ(q->Params()[static_cast<int>(i)].Name(), s.params[i]);
      EXPECT_EQ(q->Params()[static_cast<int>(i)].DataType(), ftUnknown);
    }
    EXPECT_TRUE(q->ReadOnly());
    EXPECT_EQ(q->Database(), f.AIBXIR);
    EXPECT_EQ(q->WebServer(), "ixirwebserver.dll");
    EXPECT_EQ(q->AltWebServer(), "xirwebserver.exe");
  }
}

TEST(FormPrincipalStored, PersistentFields) {
  TFormPrincipal f;
  ASSERT_EQ(f.Qry_Cidades->FieldCount(), 2);
  EXPECT_EQ(f.Qry_CidadesCIDADE->Name(), "Qry_CidadesCIDADE");
  EXPECT_EQ(f.Qry_CidadesCIDADE->Size(), 30);
  EXPECT_EQ(f.Qry_CidadesCIDADE->Origin(), "CLIENTES.CIDADE");
  EXPECT_EQ(f.Qry_CidadesUF->Size(), 2);
  EXPECT_EQ(f.Qry_CidadesUF->Origin(), "CLIENTES.UF");
  EXPECT_TRUE(f.Qry_VendedoresCODIGO->Required());
  EXPECT_EQ(f.Qry_VendedoresCODIGO->DataType(), ftInteger);
  EXPECT_EQ(f.Qry_VendedoresCODIGO->Origin(), "VENDEDORES.CODIGO");
  EXPECT_TRUE(f.Qry_VendedoresNOME->Required());
  EXPECT_EQ(f.Qry_VendedoresNOME->Size(), 30);
  ASSERT_EQ(f.Qry_Clientes->FieldCount(), 32);
  EXPECT_EQ(f.Qry_Clientes->Fields(0).FieldName(), "CODIGO");
  EXPECT_EQ(f.Qry_Clientes->Fields(21).FieldName(), "FOTO");
  EXPECT_EQ(f.Qry_Clientes->Fields(31).FieldName(), "CPF");
  EXPECT_EQ(f.Qry_Clientes->Fields(12).Size(), 80);
  for (int i = 0; i < 32; ++i) {
    TField& field = f.Qry_Clientes->Fields(i);
    EXPECT_EQ(field.Origin(), "CLIENTES." + field.FieldName());
    EXPECT_EQ(field.Name(), "Qry_Clientes" + field.FieldName());
  }
  EXPECT_EQ(f.Qry_Rota->FieldCount(), 0);
  EXPECT_EQ(f.Qry_ClienteIndividual->FieldCount(), 0);
}

TEST(FormPrincipalStored, IndividualListOpenAndEmpty) {
  TFormPrincipal f;
  TClientDataSet& cs = *f.CS_Individual;
  EXPECT_TRUE(cs.Active());
  EXPECT_EQ(cs.RecordCount(), 0);
  struct Col {
    const char* name;
    TFieldType type;
    int size;
    const char* label;
  };
  const Col cols[] = {{"Codigo", ftInteger, 0, "Código"}, {"Nome", ftString, 50, "Nome"},
                      {"Endereco", ftString, 50, "Endereço"}, {"Bairro", ftString, 30, "Bairro"},
                      {"Cidade", ftString, 30, "Cidade"},  {"UF", ftString, 2, "UF"},
                      {"CEP", ftString, 10, "CEP"},         {"Telefone", ftString, 20, "Telefone"}};
  ASSERT_EQ(cs.FieldCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cs.Fields(i).FieldName(), cols[i].name);
    EXPECT_EQ(cs.Fields(i).DataType(), cols[i].type);
    EXPECT_EQ(cs.Fields(i).Size(), cols[i].size);
    EXPECT_EQ(cs.Fields(i).DisplayLabel(), cols[i].label);
  }
  EXPECT_EQ(f.DBGrid2->ColumnTitle(0), "Código");
  EXPECT_EQ(f.DBGrid2->ColumnTitle(2), "Endereço");
  EXPECT_EQ(f.DBGrid2->ColumnWidth(2), 250);
  EXPECT_EQ(f.DS_Individual->DataSet(), f.CS_Individual);
  EXPECT_EQ(f.ds_cidades->DataSet(), f.Qry_Cidades);
  EXPECT_EQ(f.DS_Vendedores->DataSet(), f.Qry_Vendedores);
}

TEST(FormPrincipalStored, SecondWindowGetsItsOwnName) {
  TFormPrincipal first;
  TFormPrincipal second;
  EXPECT_EQ(first.Name(), "FormPrincipal");
  EXPECT_EQ(second.Name(), "FormPrincipal_1");
}

TEST(FormPrincipalStored, HookBelongsToTheNewestWindowAndGoesWithIt) {
  auto* first = new TFormPrincipal();
  EXPECT_TRUE(Application().HasOnException());
  auto* second = new TFormPrincipal();
  delete second;
  // The older window still open takes the report over again.
  EXPECT_TRUE(Application().HasOnException());
  delete first;
  EXPECT_FALSE(Application().HasOnException());
}

TEST(FormPrincipalCityLine, CutByPosition) {
  struct Case {
    const char* line;
    const char* uf;
    const char* city;
  } cases[] = {
      {"SP/SAO PAULO", "SP", "SAO PAULO"},
      {"/", "/", ""},
      {"", "", ""},
      {"MG", "MG", ""},
      {"MG/", "MG", ""},
      {"R JX CITY ", "R", "X CITY"},  // the third character is skipped unseen
      {"SC|SÃO JOSÉ", "SC", "SÃO JOSÉ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TFormPrincipal::CityListUF(c.line), c.uf) << c.line;
    EXPECT_EQ(TFormPrincipal::CityListCity(c.line), c.city) << c.line;
  }
  // At most 255 characters of the city.
  EXPECT_EQ(TFormPrincipal::CityListCity("SP/" + std::string(300, 'A')).size(), 255u);
}

// ---- Start-up and close against the real database ----------------------------

class StartupTest : public WindowTest {};

TEST_P(StartupTest, SequenceLeavesTheWindowReady) {
  EXPECT_EQ(form_->Caption(), "Clientes Por Cidade");
  EXPECT_EQ(Lines(form_->AIBXIR->Params()),
            (std::vector<std::string>{"user_name=" + db_->User(), "password=" + db_->Password()}));
  EXPECT_EQ(form_->AIBXIR->MultiTier(), Mode() == TMode::MultiTier);
  EXPECT_TRUE(form_->Grupo1->Visible());
  EXPECT_EQ(form_->Grupo1->Left(), form_->Width() / 2 - 587 / 2);
  EXPECT_EQ(form_->Grupo1->ActivePageIndex(), 0);
  EXPECT_TRUE(form_->Qry_Cidades->Active());
  ASSERT_TRUE(form_->Qry_Vendedores->Active());
  // The first active salesperson by name is the current row.
  EXPECT_EQ(form_->Qry_VendedoresCODIGO->AsString(),
            db_->Scalar("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY NOME"));
  EXPECT_EQ(form_->Qry_Vendedores->RecNo(), 1);
}

TEST_P(StartupTest, CloseTellsTheHostAndFreesTheWindow) {
  form_->Close();
  EXPECT_EQ(hostClosed_, 1);
  EXPECT_FALSE(form_->Visible());
  Application().ProcessMessages();  // frees the released window
  form_ = nullptr;
  EXPECT_FALSE(Application().HasOnException());
  // A window opened again starts empty.
  ASSERT_TRUE(Start(db_->User(), db_->Password()));
  EXPECT_EQ(form_->ListBox1->Items().Count(), 0);
  EXPECT_EQ(form_->CS_Individual->RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, StartupTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         ModeName);

class WrongPasswordTest : public WindowTest {};

TEST_P(WrongPasswordTest, EndsWithOneNoticeAndAnEmptyWindow) {
  delete form_;
  form_ = nullptr;
  startupNotices_.clear();
  EXPECT_FALSE(Start(db_->User(), db_->Password() + "x"));
  EXPECT_EQ(startupNotices_, std::vector<std::string>{"Módulo iniciando com recursos limitados."});
  ASSERT_NE(form_, nullptr);
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(form_->Grupo1->Visible());
  form_->Close();
  EXPECT_EQ(hostClosed_, 1);
  Application().ProcessMessages();
  form_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, WrongPasswordTest, ::testing::Values(TMode::Direct), ModeName);

}  // namespace
}  // namespace carvina::wintest
