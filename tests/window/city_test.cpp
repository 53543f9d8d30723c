// The "Cidades" tab: search, the city list and its file, the city report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/sys/files.h"
#include "tests/window/report_probe.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class CityTest : public WindowTest {
 protected:
  std::vector<std::vector<std::string>> CitiesShown() { return DataSetRows(*form_->Qry_Cidades); }
  // Codes of the customers of these (UF, city) pairs, sorted as texts of five digits.
  std::vector<std::string> CodesOf(const std::vector<std::pair<std::string, std::string>>& cities) {
    std::vector<std::string> codes;
    for (const auto& [uf, city] : cities) {
      std::string q = "SELECT CODIGO FROM CLIENTES WHERE UF = '" + uf + "' AND CIDADE = '";
      for (char c : city) q += c == '\'' ? std::string("''") : std::string(1, c);
      q += "'";
      for (const auto& row : db_->Rows(q)) {
        std::string code = row[0];
        codes.push_back(std::string(code.size() < 5 ? 5 - code.size() : 0, '0') + code);
      }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Breaks the way to the database: an unreachable server in direct mode,
  // the web server gone in multi-tier mode.
  void BreakConnection() {
    if (Mode() == TMode::MultiTier) {
      web_.reset();
    } else {
      form_->AIBXIR->SetConnected(false);
      form_->AIBXIR->SetDatabaseName("127.0.0.1/1:/nao/existe.fdb");
    }
  }
  TReportProbe probe_;
};

TEST_P(CityTest, EnterSearchesWithThePatternAndClearsTheEdit) {
  form_->Edit1->TypeText("paul");
  EXPECT_EQ(form_->Edit1->Text(), "PAUL");  // capitals as typed
  form_->Edit1->PressKey(vk::Return);
  auto expected = db_->Rows(
      "SELECT DISTINCT CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%PAUL%' ORDER BY CIDADE, UF");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(CitiesShown(), expected);
  EXPECT_EQ(form_->Qry_Cidades->Params()[0].AsString(), "%PAUL%");
  EXPECT_EQ(form_->Edit1->Text(), "");
  EXPECT_TRUE(form_->Edit1->Focused());
}

TEST_P(CityTest, OnlyEnterSearches) {
  TypeAndEnter(form_->Edit1, "PAUL");
  const auto before = CitiesShown();
  form_->Edit1->TypeText("RIO");
  for (uint16_t key : {vk::Down, vk::Tab, vk::Escape, uint16_t('R')}) form_->Edit1->PressKey(key);
  EXPECT_EQ(CitiesShown(), before);
  EXPECT_EQ(form_->Edit1->Text(), "RIO");
}

TEST_P(CityTest, EmptyTextListsEveryCityAndPercentIsAWildcard) {
  TypeAndEnter(form_->Edit1, "");
  EXPECT_EQ(CitiesShown(),
            db_->Rows("SELECT DISTINCT CIDADE, UF FROM CLIENTES ORDER BY CIDADE, UF"));
  TypeAndEnter(form_->Edit1, "S%O J");
  auto expected = db_->Rows(
      "SELECT DISTINCT CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%S%O J%' ORDER BY CIDADE, UF");
  ASSERT_GE(expected.size(), 2u);  // SÃO JOSÉ of SC and of SP at least
  EXPECT_EQ(CitiesShown(), expected);
}

TEST_P(CityTest, AddTakesTheCurrentRowWithoutAnyCheck) {
  TypeAndEnter(form_->Edit1, "SÃO JOSÉ");
  ASSERT_GE(form_->Qry_Cidades->RecordCount(), 2);
  form_->Qry_Cidades->First();
  const std::string first = form_->Qry_CidadesUF->AsString() + "/" + form_->Qry_CidadesCIDADE->AsString();
  form_->FlatSpeedButton3->Click();
  form_->DBGrid1->DblClickCell(0, 0);  // the same row again: a duplicate
  EXPECT_EQ(CityList(), (std::vector<std::string>{first, first}));
  // No current row: the bare slash.
  TypeAndEnter(form_->Edit1, "NENHUMA CIDADE ASSIM");
  ASSERT_EQ(form_->Qry_Cidades->RecordCount(), 0);
  form_->FlatSpeedButton3->Click();
  EXPECT_EQ(CityList().back(), "/");
}

TEST_P(CityTest, RemoveNeedsASelectionAndClearEmpties) {
  SetCityList({"SP/A", "SP/B", "SP/C"});
  form_->FlatSpeedButton4->Click();  // nothing selected
  EXPECT_EQ(CityList().size(), 3u);
  form_->ListBox1->ClickItem(1);
  form_->FlatSpeedButton4->Click();
  EXPECT_EQ(CityList(), (std::vector<std::string>{"SP/A", "SP/C"}));
  form_->FlatSpeedButton1->Click();
  EXPECT_TRUE(CityList().empty());
  EXPECT_TRUE(dialogs_.Records().empty());  // clearing asks nothing
}

TEST_P(CityTest, SaveWritesLinesWithCrLfAndAsksBeforeReplacing) {
  const std::string path = temp_->File("cidades.txt");
  SetCityList({"SP/SÃO JOSÉ", "SP/SANTA BÁRBARA D'OESTE"});
  dialogs_.AnswerText(path);
  form_->FlatSpeedButton5->Click();
  EXPECT_EQ(ReadFile(path), "SP/SÃO JOSÉ\r\nSP/SANTA BÁRBARA D'OESTE\r\n");
  EXPECT_EQ(dialogs_.Records().size(), 1u);  // a new file: no question

  // An existing file: No keeps it, Yes replaces it.
  SetCityList({"MG/BELO HORIZONTE"});
  dialogs_.Clear();
  dialogs_.AnswerText(path);
  dialogs_.Answer(TDialogResult::No);
  form_->FlatSpeedButton5->Click();
  ASSERT_EQ(dialogs_.Records().size(), 2u);
  EXPECT_EQ(dialogs_.Records()[1].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs_.Records()[1].Caption, "Confirmação");
  EXPECT_EQ(dialogs_.Records()[1].Buttons, (std::vector<std::string>{"&Sim", "&Não"}));
  EXPECT_EQ(ReadFile(path), "SP/SÃO JOSÉ\r\nSP/SANTA BÁRBARA D'OESTE\r\n");
  for (TDialogResult dismissed : {TDialogResult::Closed}) {
    dialogs_.AnswerText(path);
    dialogs_.Answer(dismissed);
    form_->FlatSpeedButton5->Click();
    EXPECT_EQ(ReadFile(path), "SP/SÃO JOSÉ\r\nSP/SANTA BÁRBARA D'OESTE\r\n");
  }
  dialogs_.AnswerText(path);
  dialogs_.Answer(TDialogResult::Yes);
  form_->FlatSpeedButton5->Click();
  EXPECT_EQ(ReadFile(path), "MG/BELO HORIZONTE\r\n");

  // An empty list is an empty file; a cancelled dialog writes nothing.
  form_->FlatSpeedButton1->Click();
  dialogs_.AnswerText(path);
  dialogs_.Answer(TDialogResult::Yes);
  form_->FlatSpeedButton5->Click();
  EXPECT_EQ(ReadFile(path), "");
  dialogs_.Answer(TDialogResult::Cancel);
  form_->FlatSpeedButton5->Click();
  EXPECT_TRUE(ErrorLog().empty());
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(temp_->Path()))
    if (e.path().filename().string().rfind("cidades", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

TEST_P(CityTest, SaveToAFolderThatIsNotThereReportsTheError) {
  SetCityList({"SP/A"});
  dialogs_.AnswerText(temp_->File("falta/cidades.txt"));
  form_->FlatSpeedButton5->Click();
  EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EFCreateError"), std::string::npos);
  ASSERT_FALSE(dialogs_.Records().empty());
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
  EXPECT_EQ(CityList(), std::vector<std::string>{"SP/A"});
}

TEST_P(CityTest, LoadTakesEveryLineEnding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "SP/A\r\nMG/B\r\n", {"SP/A", "MG/B"}},
      {"LF", "SP/A\nMG/B\n", {"SP/A", "MG/B"}},
      {"CR", "SP/A\rMG/B\r", {"SP/A", "MG/B"}},
      {"no final end", "SP/A\r\nMG/B", {"SP/A", "MG/B"}},
      {"empty line", "SP/A\r\n\r\nMG/B\r\n", {"SP/A", "", "MG/B"}},
      {"NUL ends the text", std::string("SP/A\r\nMG/B") + '\0' + "RJ/C\r\n", {"SP/A", "MG/B"}},
      {"empty file", "", {}},
      {"odd shapes kept", "X\r\nSPXRIO CLARO\r\n", {"X", "SPXRIO CLARO"}},
  };
  const std::string path = temp_->File("lista.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileAtomic(path, c.bytes);
    SetCityList({"RS/PORTO ALEGRE"});
    dialogs_.AnswerText(path);
    form_->FlatSpeedButton6->Click();
    EXPECT_EQ(CityList(), c.lines);
  }
}

TEST_P(CityTest, FailedLoadKeepsTheList) {
  SetCityList({"RS/PORTO ALEGRE"});
  dialogs_.AnswerText(temp_->File("nao-existe.txt"));
  form_->FlatSpeedButton6->Click();
  EXPECT_EQ(CityList(), std::vector<std::string>{"RS/PORTO ALEGRE"});
  EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EFOpenError"), std::string::npos);
  // A cancelled dialog changes nothing.
  dialogs_.Answer(TDialogResult::Cancel);
  form_->FlatSpeedButton6->Click();
  EXPECT_EQ(CityList(), std::vector<std::string>{"RS/PORTO ALEGRE"});
}

TEST_P(CityTest, ReportStatementByteForByte) {
  SetCityList({"SP/SAO PAULO", "MG/BELO HORIZONTE"});
  form_->FlatSpeedButton2->Click();
  EXPECT_EQ(form_->Qry_Clientes->SQL().Text(),
            "SELECT * FROM CLIENTES\r\n"
            "WHERE ((CIDADE = 'SAO PAULO')\r\n"
            "AND (UF  = 'SP'))\r\n"
            "or ((CIDADE = 'BELO HORIZONTE')\r\n"
            "AND (UF  = 'MG'))\r\n"
            "Order by CIDADE,BAIRRO,ENDERECO\r\n");
  EXPECT_EQ(form_->Qry_Clientes->Params().Count(), 0);
  ASSERT_EQ(probe_.Count(), 1);
  EXPECT_EQ(probe_.Title(), "Relação por Cidade");
  EXPECT_FALSE(form_->Panel1->Visible());
  EXPECT_TRUE(form_->Qry_Clientes->Active());  // stays open after the preview
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_P(CityTest, TheWaitingPanelIsPaintedBeforeTheStatementRuns) {
  auto& backend = static_cast<THeadlessBackend&>(CurrentBackend());
  struct Painted {
    std::string name;
    bool showing;
    bool statementOpen;
  };
  std::vector<Painted> painted;
  backend.OnRepaint = [&](TControl& c) {
    painted.push_back({c.Name(), c.Showing(), form_->Qry_Clientes->Active()});
  };
  SetCityList({"SP/SÃO JOSÉ"});
  form_->FlatSpeedButton2->Click();
  backend.OnRepaint = nullptr;
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].name, "Panel1");
  EXPECT_TRUE(painted[0].showing);
  EXPECT_FALSE(painted[0].statementOpen);
  EXPECT_EQ(probe_.Count(), 1);
}

TEST_P(CityTest, ReportPrintsEveryCustomerOfTheListedCities) {
  SetCityList({"SP/SANTA BÁRBARA D'OESTE", "SC/SÃO JOSÉ", "SP/SÃO JOSÉ", "SP/SÃO JOSÉ"});
  form_->FlatSpeedButton2->Click();
  const std::string sql = form_->Qry_Clientes->SQL().Text();
  EXPECT_NE(sql.find("WHERE ((CIDADE = 'SANTA BÁRBARA D''OESTE')\r\nAND (UF  = 'SP'))"),
            std::string::npos);
  ASSERT_EQ(probe_.Count(), 1);
  std::vector<std::string> printed = probe_.Codes();
  std::sort(printed.begin(), printed.end());
  const auto expected =
      CodesOf({{"SP", "SANTA BÁRBARA D'OESTE"}, {"SC", "SÃO JOSÉ"}, {"SP", "SÃO JOSÉ"}});
  ASSERT_FALSE(expected.empty());
  // Listed twice, printed once.
  EXPECT_EQ(printed, expected);
  // Same-named cities of two states stand under one heading.
  const std::string text = probe_.Text();
  size_t headings = 0;
  for (size_t at = text.find("\nSÃO JOSÉ\n"); at != std::string::npos;
       at = text.find("\nSÃO JOSÉ\n", at + 1))
    ++headings;
  EXPECT_EQ(headings, 1u);
}

TEST_P(CityTest, NoMatchingCustomerStillPreviewsAPage) {
  SetCityList({"XX/CIDADE NENHUMA"});
  form_->FlatSpeedButton2->Click();
  ASSERT_EQ(probe_.Count(), 1);
  EXPECT_EQ(probe_.Pages(), 1);
  EXPECT_TRUE(probe_.Codes().empty());
  EXPECT_NE(probe_.Text().find("RELAÇÃO POR CIDADE"), std::string::npos);
}

TEST_P(CityTest, EmptyListIsRefusedBeforeAnythingRuns) {
  form_->FlatSpeedButton2->Click();
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
  EXPECT_EQ(dialogs_.Last().Caption, "Informação");
  EXPECT_EQ(dialogs_.Last().Text, "A lista de cidades está vazia.");
  EXPECT_FALSE(form_->Panel1->Visible());
  EXPECT_EQ(form_->Qry_Clientes->SQL().Text(), "SELECT * FROM CLIENTES\r\n");  // untouched
  EXPECT_EQ(probe_.Count(), 0);
  EXPECT_TRUE(ErrorLog().empty());
}

// Each listed city adds an OR to the statement, and a Firebird 3 server
// dies of a long enough chain of them (about 21 000): a list over the
// bound is refused before anything is sent, and the server serves on.
TEST_P(CityTest, AListOverTheCityBoundIsRefusedAndTheServerLives) {
  const int bound = TFormPrincipal::kCityReportMaxCities;
  for (int count : {bound + 1, 30000}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("SP/CIDADE NUMERO " + std::to_string(i));
    SetCityList(lines);
    dialogs_.Clear();
    form_->FlatSpeedButton2->Click();
    ASSERT_EQ(dialogs_.Records().size(), 1u);
    EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
    EXPECT_EQ(dialogs_.Last().Text, "A lista tem " + std::to_string(count) +
                                        " cidades; o relatório aceita no máximo 2000 de uma vez.");
    EXPECT_FALSE(form_->Panel1->Visible());
    EXPECT_EQ(form_->Qry_Clientes->SQL().Text(), "SELECT * FROM CLIENTES\r\n");  // nothing built
    EXPECT_EQ(probe_.Count(), 0);
  }
  EXPECT_TRUE(ErrorLog().empty());
  // The database server is there, and a list at the bound is printed: its
  // own cities among the unknown ones.
  std::vector<std::string> lines(bound - 1, "XX/CIDADE NENHUMA");
  lines.push_back("SC/SÃO JOSÉ");
  SetCityList(lines);
  dialogs_.Clear();
  form_->FlatSpeedButton2->Click();
  EXPECT_TRUE(dialogs_.Records().empty());
  ASSERT_EQ(probe_.Count(), 1);
  std::vector<std::string> printed = probe_.Codes();
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, CodesOf({{"SC", "SÃO JOSÉ"}}));
  EXPECT_FALSE(printed.empty());
}

TEST_P(CityTest, FailedStatementHidesThePanelAndReachesTheReport) {
  SetCityList({"SP/SÃO JOSÉ"});
  BreakConnection();
  form_->FlatSpeedButton2->Click();
  EXPECT_FALSE(form_->Panel1->Visible());
  EXPECT_EQ(probe_.Count(), 0);
  EXPECT_FALSE(form_->Qry_Clientes->Active());
  EXPECT_NE(ErrorLog().find("Módulo...............: Clientes Por Cidade"), std::string::npos);
  ASSERT_FALSE(dialogs_.Records().empty());
  EXPECT_NE(dialogs_.Last().Text.find("\r\rPara mais informações fale com o Administrador do Sistema"),
            std::string::npos);
}

TEST_P(CityTest, FailedSearchLeavesTheGridEmptyAndTheText) {
  BreakConnection();
  TypeAndEnter(form_->Edit1, "PAUL");
  EXPECT_FALSE(form_->Qry_Cidades->Active());
  EXPECT_EQ(form_->Edit1->Text(), "PAUL");
  EXPECT_NE(ErrorLog().find("Objeto com foco......: Edit1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, CityTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         ModeName);

}  // namespace
}  // namespace carvina::wintest
