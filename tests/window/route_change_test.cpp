// "Mudar Rota": every customer of the listed cities to another salesperson,
// one transaction per city.
#include <gtest/gtest.h>

#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class RouteChangeTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    // A known starting point: everyone with salesperson 1, updated long ago.
    db_->Exec("UPDATE CLIENTES SET COD_VENDEDOR = 1, ULTIMA_ATUALIZACAO = '2000-01-01'");
  }
  // How many customers of a city have this salesperson and today's date.
  int Moved(const std::string& uf, const std::string& city, int code) {
    return std::stoi(db_->Scalar(
        "SELECT COUNT(*) FROM CLIENTES WHERE UF = '" + uf + "' AND CIDADE = '" + city +
        "' AND COD_VENDEDOR = " + std::to_string(code) + " AND ULTIMA_ATUALIZACAO = CURRENT_DATE"));
  }
  int Customers(const std::string& uf, const std::string& city) {
    return std::stoi(db_->Scalar("SELECT COUNT(*) FROM CLIENTES WHERE UF = '" + uf +
                                 "' AND CIDADE = '" + city + "'"));
  }
  int Unchanged() {
    return std::stoi(db_->Scalar(
        "SELECT COUNT(*) FROM CLIENTES WHERE COD_VENDEDOR = 1 AND ULTIMA_ATUALIZACAO = '2000-01-01'"));
  }
  int All() { return std::stoi(db_->Scalar("SELECT COUNT(*) FROM CLIENTES")); }
};

TEST_P(RouteChangeTest, TypedCodeMovesEveryCustomerOfEachListedCity) {
  SetCityList({"SC/SÃO JOSÉ", "SP/SANTA BÁRBARA D'OESTE"});
  dialogs_.AnswerText("007");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  ASSERT_EQ(dialogs_.Records().size(), 3u);
  const TDialogRecord& input = dialogs_.Records()[0];
  EXPECT_EQ(input.Kind, TDialogKind::InputBox);
  EXPECT_EQ(input.Caption, "Mudar Rota");
  EXPECT_EQ(input.Text, "Entre com o código do vendedor");
  EXPECT_EQ(input.DefaultText, "");
  EXPECT_EQ(dialogs_.Records()[1].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs_.Records()[1].Text, "Deseja realmente mudar todas essas cidades para a nova rota?");
  EXPECT_EQ(dialogs_.Records()[2].Kind, TDialogKind::Notice);
  EXPECT_EQ(dialogs_.Records()[2].Text, "Operação conclída.");
  const int sc = Customers("SC", "SÃO JOSÉ"), sb = Customers("SP", "SANTA BÁRBARA D''OESTE");
  ASSERT_GT(sc, 0);
  ASSERT_GT(sb, 0);
  // 007 is stored as 7; the same-named city of SP stays as it was.
  EXPECT_EQ(Moved("SC", "SÃO JOSÉ", 7), sc);
  EXPECT_EQ(Moved("SP", "SANTA BÁRBARA D''OESTE", 7), sb);
  EXPECT_EQ(Unchanged(), All() - sc - sb);
  EXPECT_EQ(CityList().size(), 2u);  // the list is left alone
  if (Mode() == TMode::Direct) {
    EXPECT_FALSE(form_->Tr_Rota->Active());  // committed
  }
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_P(RouteChangeTest, CancelOrNoDigitEndsSilently) {
  SetCityList({"SC/SÃO JOSÉ"});
  dialogs_.Answer(TDialogResult::Cancel);
  form_->SpeedButton1->Click();
  dialogs_.AnswerText("abc");
  form_->SpeedButton1->Click();
  dialogs_.AnswerText("");
  form_->SpeedButton1->Click();
  EXPECT_EQ(Kinds(), std::vector<TDialogKind>(3, TDialogKind::InputBox));
  EXPECT_EQ(Unchanged(), All());
}

TEST_P(RouteChangeTest, OnlyYesGoesAhead) {
  SetCityList({"SC/SÃO JOSÉ"});
  for (TDialogResult answer : {TDialogResult::No, TDialogResult::Closed}) {
    dialogs_.Clear();
    dialogs_.AnswerText("5");
    dialogs_.Answer(answer);
    form_->SpeedButton1->Click();
    EXPECT_EQ(Kinds(), (std::vector<TDialogKind>{TDialogKind::InputBox, TDialogKind::Confirmation}));
    EXPECT_EQ(Unchanged(), All());
  }
}

TEST_P(RouteChangeTest, DigitsWithOtherCharactersFailEveryLine) {
  SetCityList({"SC/SÃO JOSÉ", "MG/SANTA RITA", "PB/SANTA RITA"});
  dialogs_.AnswerText("12a");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  ASSERT_EQ(dialogs_.Records().size(), 6u);
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(dialogs_.Records()[i].Kind, TDialogKind::Error);
    EXPECT_EQ(dialogs_.Records()[i].Caption, "Erro");
    EXPECT_EQ(dialogs_.Records()[i].Text, "Não foi póssível mudar rota.");
  }
  EXPECT_EQ(dialogs_.Records()[5].Text, "Operação conclída.");
  EXPECT_EQ(Unchanged(), All());
  EXPECT_TRUE(ErrorLog().empty());  // the guard neither shows nor logs the error itself
}

TEST_P(RouteChangeTest, EmptyListGivesOnlyTheFinalNotice) {
  dialogs_.AnswerText("3");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  EXPECT_EQ(Texts().back(), "Operação conclída.");
  EXPECT_EQ(dialogs_.Records().size(), 3u);
}

TEST_P(RouteChangeTest, EarlierCitiesStayCommittedWhenALaterOneFails) {
  // The database refuses changes in PB.
  db_->Exec("CREATE EXCEPTION E_ROTA_BLOQUEADA 'rota bloqueada'");
  db_->Exec(
      "CREATE TRIGGER T_ROTA_PB FOR CLIENTES BEFORE UPDATE AS BEGIN "
      "IF (NEW.UF = 'PB') THEN EXCEPTION E_ROTA_BLOQUEADA; END");
  SetCityList({"SC/SÃO JOSÉ", "PB/SANTA RITA", "MG/SANTA RITA", "SC/SÃO JOSÉ"});
  dialogs_.AnswerText("8");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  ASSERT_EQ(Texts().size(), 4u);
  if (Mode() == TMode::Direct) {
    EXPECT_EQ(Texts()[2], "Não foi póssível mudar rota.");
  } else {
    // The web server's error page is shown by the dataset itself.
    EXPECT_EQ(Kinds()[2], TDialogKind::RawError);
    EXPECT_NE(Texts()[2].find("rota bloqueada"), std::string::npos);
  }
  EXPECT_EQ(Texts()[3], "Operação conclída.");
  EXPECT_EQ(Moved("SC", "SÃO JOSÉ", 8), Customers("SC", "SÃO JOSÉ"));
  EXPECT_EQ(Moved("MG", "SANTA RITA", 8), Customers("MG", "SANTA RITA"));
  EXPECT_EQ(Moved("PB", "SANTA RITA", 8), 0);
  EXPECT_EQ(Customers("PB", "SANTA RITA") > 0, true);
  // The next reassignment starts clean after the failed line.
  db_->Exec("DROP TRIGGER T_ROTA_PB");
  SetCityList({"PB/SANTA RITA"});
  dialogs_.AnswerText("9");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  EXPECT_EQ(Moved("PB", "SANTA RITA", 9), Customers("PB", "SANTA RITA"));
}

TEST_P(RouteChangeTest, UnreachableDatabaseGivesOneMessagePerLine) {
  if (Mode() == TMode::MultiTier) {
    web_.reset();
  } else {
    form_->AIBXIR->SetConnected(false);
    form_->AIBXIR->SetDatabaseName("127.0.0.1/1:/nao/existe.fdb");
  }
  SetCityList({"SC/SÃO JOSÉ", "MG/SANTA RITA"});
  dialogs_.AnswerText("4");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Entre com o código do vendedor",
                                               "Deseja realmente mudar todas essas cidades para a nova rota?",
                                               "Não foi póssível mudar rota.",
                                               "Não foi póssível mudar rota.", "Operação conclída."}));
}

INSTANTIATE_TEST_SUITE_P(Modes, RouteChangeTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         ModeName);

}  // namespace
}  // namespace carvina::wintest
