// The query's statement list and the parameters parsed from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"

namespace carvina {
namespace {

using Names = std::vector<std::string>;

TEST(ParamParser, ReferencesOutsideQuotedText) {
  const std::vector<std::pair<std::string, Names>> cases = {
      {"WHERE (UF =:XUF) AND (CIDADE =:XCIDADE)", {"XUF", "XCIDADE"}},
      {"SELECT * FROM T WHERE A = ':X'", {}},
      {"SELECT * FROM T WHERE A = \":X\"", {}},
      {"SELECT * FROM T WHERE A = `:X`", {}},
      {"WHERE A = 'it''s' AND B = :B", {"B"}},
      {"WHERE A = :A OR B = :A", {"A", "A"}},
      {"SELECT CAST(X AS INTEGER)::TEXT FROM T", {}},
      {"a::b :c", {"c"}},
      {"IN (:A,:B;:C)", {"A", "B", "C"}},
      {"x = :A\r\nAND y = :B\n", {"A", "B"}},
      {"x=:A=1", {"A=1"}},  // only blank , ; ) CR LF end a name
      {"x=:A\t:B", {"A\t:B"}},
      {"x = :", {""}},
      {"x = 'unclosed :A", {}},
      {"'a' :A \"b\" :B `c` :C", {"A", "B", "C"}},
      {"", {}},
  };
  for (const auto& [text, names] : cases)
    EXPECT_EQ(TVornIBQuery::ParseParamNames(text), names) << text;
}

Names ParamNames(TVornIBQuery& q) {
  Names n;
  for (int i = 0; i < q.Params().Count(); ++i) n.push_back(q.Params()[i].Name());
  return n;
}

TEST(ParamParser, TheWindowsStatements) {
  struct Case {
    std::vector<std::string> lines;
    Names params;
  };
  const std::vector<Case> cases = {
      {{"SELECT ", "distinct CIDADE,", "UF", "", "FROM ", "CLIENTES", "", "WHERE ",
        "CIDADE LIKE :XNOME", "", "ORDER BY ", "CIDADE,UF"},
       {"XNOME"}},
      {{"SELECT * FROM CLIENTES"}, {}},
      {{"UPDATE CLIENTES", "SET ", "COD_VENDEDOR =:XCOD_VENDEDOR,",
        "ULTIMA_ATUALIZACAO =  (SELECT CURRENT_DATE FROM RDB$DATABASE)", "WHERE", "(UF =:XUF)",
        "AND", "(CIDADE =:XCIDADE)"},
       {"XCOD_VENDEDOR", "XUF", "XCIDADE"}},
      {{"SELECT * FROM CLIENTES", "WHERE ", "CODIGO =:XCODIGO"}, {"XCODIGO"}},
      {{"SELECT CODIGO, NOME FROM VENDEDORES", "WHERE ATIVO = 'SIM'", "ORDER BY NOME"}, {}},
  };
  for (const Case& c : cases) {
    TVornIBQuery q;
    for (const std::string& l : c.lines) q.SQL().Add(l);
    EXPECT_EQ(ParamNames(q), c.params) << c.lines[0];
    for (int i = 0; i < q.Params().Count(); ++i) {
      EXPECT_EQ(q.Params()[i].DataType(), ftUnknown);
      EXPECT_EQ(q.Params()[i].ParamType(), ptUnknown);
      EXPECT_TRUE(q.Params()[i].Value().IsUnassigned());
    }
  }
}

TEST(QuerySQL, EveryChangeRebuildsTheParametersFromScratch) {
  TVornIBQuery q;
  q.SQL().Add("SELECT * FROM CLIENTES");
  q.SQL().Add("WHERE CODIGO =:XCODIGO");
  q.Params()[0].SetAsInteger(5);
  q.SQL().Add("AND UF = :XUF");
  ASSERT_EQ(ParamNames(q), (Names{"XCODIGO", "XUF"}));
  EXPECT_TRUE(q.Params()[0].Value().IsUnassigned());  // the value set before is gone
  EXPECT_EQ(q.Params()[0].DataType(), ftUnknown);

  q.SQL().Clear();
  EXPECT_EQ(q.Params().Count(), 0);
  q.SQL().SetText("SELECT * FROM CLIENTES");
  EXPECT_EQ(q.Params().Count(), 0);
}

TEST(QuerySQL, AssigningTheSameLinesKeepsTheValues) {
  TVornIBQuery q;
  q.SQL().Add("SELECT * FROM CLIENTES");
  q.SQL().Add("WHERE CODIGO =:XCODIGO");
  q.Params()[0].SetAsInteger(5);

  TStringList same;
  same.Add("SELECT * FROM CLIENTES");
  same.Add("WHERE CODIGO =:XCODIGO");
  q.SetSQL(same);
  ASSERT_EQ(q.Params().Count(), 1);
  EXPECT_EQ(q.Params()[0].AsInteger(), 5);
  EXPECT_EQ(q.Params()[0].DataType(), ftInteger);

  TStringList other;
  other.Add("SELECT * FROM CLIENTES WHERE UF = :XUF AND CIDADE = :XCIDADE");
  q.SetSQL(other);
  EXPECT_EQ(ParamNames(q), (Names{"XUF", "XCIDADE"}));
  EXPECT_EQ(q.SQL().Count(), 1);
  EXPECT_EQ(q.SQL().Text(), other.Text());
}

TEST(Query, ConstructorValuesAndTheModeTest) {
  TVornIBQuery q;
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.WebServer(), "ixirwebserver.dll");
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_TRUE(q.IsMultiTier());  // no database: the web server

  TIBDatabase plain;
  q.SetDatabase(&plain);
  EXPECT_FALSE(q.IsMultiTier());

  TVornIBDatabase vorn;
  q.SetDatabase(&vorn);
  EXPECT_FALSE(q.IsMultiTier());
  vorn.VornMultiTierProps().Active = true;
  EXPECT_TRUE(q.IsMultiTier());  // made afresh at each look
  vorn.VornMultiTierProps().Active = false;
  EXPECT_FALSE(q.IsMultiTier());
}

TEST(Query, ForgetsADatabaseFreedBeforeIt) {
  TVornIBQuery q;
  {
    TVornIBDatabase db;
    q.SetDatabase(&db);
  }
  EXPECT_EQ(q.Database(), nullptr);
}

}  // namespace
}  // namespace carvina
