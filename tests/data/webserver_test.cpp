// The real xir-webserver over the seeded database: both request paths,
// error pages on each, and the window's statements giving the same rows in
// direct and in multi-tier mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/sys/convert.h"
#include "platform/sys/errors.h"
#include "tests/common/throws.h"
#include "tests/data/data_test_util.h"
#include "tests/data/integration.h"

namespace carvina {
namespace {

using datatest::HeadlessUi;
using datatest::Seeded;
using datatest::SettingsFile;
using datatest::WebServer;

void ConfigureSeeded(TIBDatabase& db) {
  const datatest::SeededDatabase& s = Seeded();
  db.SetDatabaseName(s.Dsn());
  db.Params().Clear();
  db.Params().Add("user_name=" + s.User());
  db.Params().Add("password=" + s.Password());
  db.Params().Add("lc_ctype=WIN1252");
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(datatest::RealPartsMissing());
    const datatest::SeededDatabase& s = Seeded();
    ds_.SetName("Qry_Web");
    ds_.SetURL(WebServer().Url());
    ds_.SetDataBaseName(s.Dsn());
    ds_.SetUser(s.User());
    ds_.SetPassword(s.Password());
  }
  HeadlessUi ui_;
  TXIRAppDataSet ds_;
};

TEST_F(WebServerTest, BothPathsLoadTheWholeTable) {
  for (bool compressed : {false, true}) {
    ds_.SetCompressed(compressed);
    ds_.SendSQL("SELECT * FROM CLIENTES\r\n", compressed);
    ASSERT_TRUE(ds_.Active()) << compressed;
    EXPECT_EQ(ds_.RecordCount(), 400);
    EXPECT_EQ(ds_.FieldCount(), 32);
    EXPECT_EQ(ds_.FieldByName("CIDADE").Origin(), "CLIENTES.CIDADE");
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(WebServerTest, ErrorPageOnEachPath) {
  ds_.SendSQL("SELECT * FROM CLIENTEZ", false);
  EXPECT_FALSE(ds_.Active());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_NE(ui_.Boxes()[0].Text.find("CLIENTEZ"), std::string::npos);

  ds_.SetCompressed(true);
  EXPECT_THROW_MSG(ds_.SendSQL("SELECT * FROM CLIENTEZ", false), "EZDecompressionError", "Error");
  EXPECT_FALSE(ds_.Active());
  EXPECT_EQ(ui_.Boxes().size(), 1u);
}

TEST_F(WebServerTest, WrongCredentialsGiveAnErrorPage) {
  ds_.SetPassword("wrong");
  ds_.SendSQL("SELECT * FROM VENDEDORES", false);
  EXPECT_FALSE(ds_.Active());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_FALSE(ui_.Boxes()[0].Text.empty());
}

// The first active salesperson by name, as the route report takes it.
std::string FirstSalesperson() {
  TVornIBDatabase db;
  ConfigureSeeded(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  db.SetDefaultTransaction(&tr);
  TVornIBQuery q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SQL().Add("SELECT CODIGO, NOME FROM VENDEDORES");
  q.SQL().Add("WHERE ATIVO = 'SIM'");
  q.SQL().Add("ORDER BY NOME");
  q.Open();
  return q.FieldByName("CODIGO").AsString();
}

std::vector<std::string> RouteReport(const std::string& salesperson, int days) {
  return {"SELECT DISTINCT CLIENTES.*, ROTAS_PALM.*",
          "FROM CLIENTES, ROTAS_PALM, PEDIDOS_MESTRE",
          "WHERE (CLIENTES.CIDADE = ROTAS_PALM.CIDADE)",
          "AND (CLIENTES.UF  = ROTAS_PALM.UF)",
          "AND (ROTAS_PALM.COD_VENDEDOR = " + salesperson + ")",
          "AND (CLIENTES.CODIGO = PEDIDOS_MESTRE.COD_CLIENTE)",
          "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - " + std::to_string(days) + ")",
          "ORDER BY CLIENTES.CIDADE, CLIENTES.BAIRRO, CLIENTES.ENDERECO"};
}

// The three ways a statement can run: direct, and through the web server
// plain and compressed.
enum class Mode { Direct, Plain, Compressed };
const char* ModeName(Mode m) {
  return m == Mode::Direct ? "direct" : m == Mode::Plain ? "plain" : "compressed";
}

class BothModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(datatest::RealPartsMissing());
    ConfigureSeeded(db_);
    tr_.SetDefaultDatabase(&db_);
    db_.SetDefaultTransaction(&tr_);
  }
  // Connects afresh in the mode and runs the statement in a new query.
  std::unique_ptr<TVornIBQuery> Run(Mode mode, const std::vector<std::string>& lines,
                                    const std::vector<TVariant>& params = {},
                                    const std::vector<TFieldType>& types = {}) {
    db_.SetConnected(false);
    if (mode == Mode::Direct)
      settings_.Direct();
    else
      settings_.MultiTier(WebServer().Url());
    db_.SetConnected(true);
    db_.VornMultiTierProps().Compressed = mode == Mode::Compressed;
    auto q = std::make_unique<TVornIBQuery>();
    q->SetName("Qry_Clientes");
    q->SetDatabase(&db_);
    q->SetTransaction(&tr_);
    for (const std::string& l : lines) q->SQL().Add(l);
    for (size_t i = 0; i < params.size(); ++i) {
      q->Params()[static_cast<int>(i)].SetDataType(types[i]);
      q->Params()[static_cast<int>(i)].SetValue(params[i]);
    }
    q->Open();
    EXPECT_TRUE(ui_.Boxes().empty()) << ModeName(mode) << ": "
                                     << (ui_.Boxes().empty() ? "" : ui_.Boxes()[0].Text);
    return q;
  }

  HeadlessUi ui_;
  SettingsFile settings_;
  TVornIBDatabase db_;
  TVornIBTransaction tr_;
};

// Field by field: names, types, sizes and every value of every row.
void ExpectSameRows(TVornIBQuery& a, TVornIBQuery& b, const std::string& what) {
  ASSERT_EQ(a.FieldCount(), b.FieldCount()) << what;
  for (int f = 0; f < a.FieldCount(); ++f) {
    EXPECT_EQ(a.Fields(f).FieldName(), b.Fields(f).FieldName()) << what;
    EXPECT_EQ(a.Fields(f).DataType(), b.Fields(f).DataType()) << what << " " << a.Fields(f).FieldName();
    EXPECT_EQ(a.Fields(f).Size(), b.Fields(f).Size()) << what << " " << a.Fields(f).FieldName();
  }
  ASSERT_EQ(a.RecordCount(), b.RecordCount()) << what;
  a.First();
  b.First();
  int mismatches = 0;
  while (!a.Eof() && mismatches < 5) {
    for (int f = 0; f < a.FieldCount(); ++f) {
      const bool same = a.Fields(f).IsNull() == b.Fields(f).IsNull() &&
                        a.Fields(f).AsString() == b.Fields(f).AsString();
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << what << " row " << a.RecNo() << " " << a.Fields(f).FieldName() << ": "
                      << a.Fields(f).AsString() << " / " << b.Fields(f).AsString();
      }
    }
    a.Next();
    b.Next();
  }
}

TEST_F(BothModesTest, TheWindowsStatementsGiveTheSameRows) {
  const std::string salesperson = FirstSalesperson();
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<TVariant> params;
    std::vector<TFieldType> types;
    int minRows;
  };
  const std::vector<Case> cases = {
      {"Qry_Cidades",
       {"SELECT ", "distinct CIDADE,", "UF", "", "FROM ", "CLIENTES", "", "WHERE ",
        "CIDADE LIKE :XNOME", "", "ORDER BY ", "CIDADE,UF"},
       {TVariant::FromString("%SA%")},
       {ftString},
       2},
      {"Qry_Cidades apostrophe",
       {"SELECT ", "distinct CIDADE,", "UF", "", "FROM ", "CLIENTES", "", "WHERE ",
        "CIDADE LIKE :XNOME", "", "ORDER BY ", "CIDADE,UF"},
       {TVariant::FromString("%'%")},
       {ftString},
       1},
      {"Qry_Clientes", {"SELECT * FROM CLIENTES"}, {}, {}, 400},
      {"Qry_ClienteIndividual",
       {"SELECT * FROM CLIENTES", "WHERE ", "CODIGO =:XCODIGO"},
       {TVariant::FromInteger(7)},
       {ftInteger},
       1},
      {"Qry_Vendedores",
       {"SELECT CODIGO, NOME FROM VENDEDORES", "WHERE ATIVO = 'SIM'", "ORDER BY NOME"},
       {},
       {},
       1},
      {"city report",
       {"SELECT * FROM CLIENTES", "WHERE ((CIDADE = 'SÃO PAULO')", "AND (UF  = 'SP'))",
        "or ((CIDADE = 'BELO HORIZONTE')", "AND (UF  = 'MG'))",
        "Order by CIDADE,BAIRRO,ENDERECO"},
       {},
       {},
       2},
      {"route report", RouteReport(salesperson, 730), {}, {}, 1},
      {"orders by date",
       {"SELECT COD_CLIENTE, DATA FROM PEDIDOS_MESTRE WHERE DATA >= :D ORDER BY CODIGO"},
       {TVariant::FromDate(Date() - 30)},
       {ftDate},
       1},
  };
  for (const Case& c : cases) {
    auto direct = Run(Mode::Direct, c.lines, c.params, c.types);
    EXPECT_GE(direct->RecordCount(), c.minRows) << c.name;
    for (Mode m : {Mode::Plain, Mode::Compressed}) {
      auto remote = Run(m, c.lines, c.params, c.types);
      ExpectSameRows(*direct, *remote, c.name + " " + ModeName(m));
    }
  }
}

TEST_F(BothModesTest, RouteReportComesBackWithSuffixedNames) {
  const std::string salesperson = FirstSalesperson();
  for (Mode m : {Mode::Direct, Mode::Plain, Mode::Compressed}) {
    auto q = Run(m, RouteReport(salesperson, 730));
    ASSERT_TRUE(q->Active()) << ModeName(m);
    EXPECT_GT(q->RecordCount(), 0) << ModeName(m);
    ASSERT_EQ(q->FieldCount(), 35) << ModeName(m);
    EXPECT_EQ(q->Fields(32).FieldName(), "COD_VENDEDOR_1") << ModeName(m);
    EXPECT_EQ(q->Fields(33).FieldName(), "CIDADE_1") << ModeName(m);
    EXPECT_EQ(q->Fields(34).FieldName(), "UF_1") << ModeName(m);
    for (q->First(); !q->Eof(); q->Next()) {
      EXPECT_EQ(q->FieldByName("COD_VENDEDOR_1").AsString(), salesperson);
      EXPECT_EQ(q->FieldByName("CIDADE_1").AsString(), q->FieldByName("CIDADE").AsString());
    }
  }
}

}  // namespace
}  // namespace carvina
