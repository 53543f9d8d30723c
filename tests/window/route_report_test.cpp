// The "Rota" tab: customers of a salesperson's route cities who ordered
// within a number of days.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sys/convert.h"
#include "tests/window/report_probe.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class RouteReportTest : public WindowTest {
 protected:
  // One code per matching route row, worked out without the report's statement.
  std::vector<std::string> ExpectedCodes(const std::string& salesperson, int days) {
    std::vector<std::string> codes;
    for (const auto& row : db_->Rows(
             "SELECT C.CODIGO FROM CLIENTES C JOIN ROTAS_PALM R "
             "ON R.CIDADE = C.CIDADE AND R.UF = C.UF WHERE R.COD_VENDEDOR = " + salesperson +
             " AND EXISTS (SELECT 1 FROM PEDIDOS_MESTRE P WHERE P.COD_CLIENTE = C.CODIGO "
             "AND P.DATA >= CURRENT_DATE - (" + std::to_string(days) + "))")) {
      const std::string& c = row[0];
      codes.push_back(std::string(c.size() < 5 ? 5 - c.size() : 0, '0') + c);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  std::vector<std::string> Printed() {
    auto codes = probe_.Codes();
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  std::string Line(int index) { return form_->Qry_Clientes->SQL()[index]; }
  TReportProbe probe_;
};

TEST_P(RouteReportTest, FirstSalespersonByNameWithoutAPick) {
  const std::string first =
      db_->Scalar("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY NOME");
  form_->Button1->Click();
  EXPECT_EQ(form_->Qry_Clientes->SQL().Text(),
            "SELECT DISTINCT CLIENTES.*, ROTAS_PALM.*\r\n"
            "FROM CLIENTES, ROTAS_PALM, PEDIDOS_MESTRE\r\n"
            "WHERE (CLIENTES.CIDADE = ROTAS_PALM.CIDADE)\r\n"
            "AND (CLIENTES.UF  = ROTAS_PALM.UF)\r\n"
            "AND (ROTAS_PALM.COD_VENDEDOR = " + first + ")\r\n"
            "AND (CLIENTES.CODIGO = PEDIDOS_MESTRE.COD_CLIENTE)\r\n"
            "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 730)\r\n"
            "ORDER BY CLIENTES.CIDADE, CLIENTES.BAIRRO, CLIENTES.ENDERECO\r\n");
  ASSERT_EQ(probe_.Count(), 1);
  EXPECT_EQ(probe_.Title(), "Relação por Cidade");
  const auto expected = ExpectedCodes(first, 730);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Printed(), expected);
  EXPECT_FALSE(form_->Panel1->Visible());
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_P(RouteReportTest, PickedSalespersonEachCustomerOnceWhateverItsOrders) {
  auto names = form_->CVendedores->ListItems();
  ASSERT_GE(names.size(), 2u);
  ASSERT_TRUE(form_->CVendedores->Pick(names[1]));
  const std::string code = form_->Qry_VendedoresCODIGO->AsString();
  EXPECT_EQ(code, db_->Scalar("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE ATIVO = 'SIM' AND NOME = " +
                              QuotedStr(names[1]) + " ORDER BY NOME"));
  // A route row listed twice is the same row to DISTINCT.
  db_->Exec("INSERT INTO ROTAS_PALM (COD_VENDEDOR, CIDADE, UF) SELECT FIRST 1 COD_VENDEDOR, CIDADE, UF "
            "FROM ROTAS_PALM WHERE COD_VENDEDOR = " + code);
  form_->Button1->Click();
  EXPECT_EQ(Line(4), "AND (ROTAS_PALM.COD_VENDEDOR = " + code + ")");
  auto expected = ExpectedCodes(code, 730);
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Printed(), expected);  // several orders each, printed once
}

TEST_P(RouteReportTest, DayCounts) {
  const std::string first = form_->Qry_VendedoresCODIGO->AsString();
  struct Case {
    const char* typed;
    int days;
    const char* line;
  } cases[] = {
      {"0", 0, "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 0)"},
      {"30", 30, "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 30)"},
      {"-5", -5, "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - -5)"},
      {"abc", 0, "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 0)"},
      {"", 0, "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form_->STempo->SetText(c.typed);
    form_->Button1->Click();
    EXPECT_EQ(Line(6), c.line);
    EXPECT_EQ(Printed(), ExpectedCodes(first, c.days));
  }
  EXPECT_EQ(probe_.Count(), 5);
  EXPECT_TRUE(ErrorLog().empty());
}

TEST_P(RouteReportTest, NoActiveSalespersonFailsTheStatement) {
  db_->Exec("UPDATE VENDEDORES SET ATIVO = 'NÃO'");
  form_->StartupOpenSalespersons();
  ASSERT_EQ(form_->Qry_Vendedores->RecordCount(), 0);
  form_->Button1->Click();
  EXPECT_EQ(Line(4), "AND (ROTAS_PALM.COD_VENDEDOR = )");
  EXPECT_EQ(probe_.Count(), 0);
  EXPECT_FALSE(form_->Qry_Clientes->Active());
  if (Mode() == TMode::Direct) {
    // In multi-tier mode the web server's error page is shown by the dataset itself.
    EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EIB"), std::string::npos) << ErrorLog();
  }
  EXPECT_FALSE(dialogs_.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, RouteReportTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         ModeName);

}  // namespace
}  // namespace carvina::wintest
