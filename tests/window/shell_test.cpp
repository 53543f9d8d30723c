// The window's start-up through CallProc's sequence, what it then shows, and
// its close.
#include <gtest/gtest.h>

#include "platform/sys/convert.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

std::vector<std::string> Lines(const TStringList& l) { return l.Lines(); }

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

// What a started window shows: its three pages, the headings of the
// individual list, and the salespersons the box offers, which are the active
// ones of the database by name.
TEST_P(StartupTest, ShowsThePagesTheListHeadingsAndTheActiveSalespersons) {
  ASSERT_EQ(form_->Grupo1->PageCount(), 3);
  EXPECT_EQ(form_->Grupo1->Pages(0)->Caption(), "Cidades");
  EXPECT_EQ(form_->Grupo1->Pages(1)->Caption(), "Individual");
  EXPECT_EQ(form_->Grupo1->Pages(2)->Caption(), "Rota");
  EXPECT_FALSE(form_->Panel1->Visible());
  std::vector<std::string> headings;
  for (int i = 0; i < form_->DBGrid2->ColumnCount(); ++i) headings.push_back(form_->DBGrid2->ColumnTitle(i));
  EXPECT_EQ(headings, (std::vector<std::string>{"Código", "Nome", "Endereço", "Bairro", "Cidade", "UF",
                                                "CEP", "Telefone"}));
  std::vector<std::string> active;
  for (const auto& row : db_->Rows("SELECT NOME FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY NOME"))
    active.push_back(row[0]);
  ASSERT_FALSE(active.empty());
  EXPECT_EQ(form_->CVendedores->ListItems(), active);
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
