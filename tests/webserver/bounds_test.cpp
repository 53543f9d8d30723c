// What the server reads of a statement and of a database name before any
// attach: the operators and nesting it counts, the host it would reach,
// and the one spelling of a database that the pool keys on.
#include <gtest/gtest.h>

#include "tools/webserver/backend_ib.h"
#include "tools/webserver/service.h"

namespace carvina {
namespace {

TEST(StatementShape, CountsOperatorsAndNestingOutsideTextsAndComments) {
  struct Case {
    const char* sql;
    size_t terms, depth;
  };
  const Case cases[] = {
      {"SELECT * FROM CLIENTES", 1, 0},  // the star counts: over, never under
      {"SELECT 1 FROM T WHERE A = 1 OR B = 2 and C = 3", 2, 0},
      {"where a=1 Or b=2 oR c=3 AnD d=4", 3, 0},
      // Words that hold the letters are no operators.
      {"SELECT COLOR, ANDAR, ORDEM, XOR_1, OR$ FROM T ORDER BY BAND", 0, 0},
      {"SELECT A+1, B - 2, C*D, E/F, G||H FROM T", 5, 0},
      {"SELECT 1 FROM T WHERE ((CIDADE = 'SAO PAULO') AND (UF  = 'SP'))", 1, 2},
      // Inside texts, quoted names and comments nothing counts.
      {"SELECT 'A OR B + C (((' FROM T", 0, 0},
      {"SELECT 'it''s OR' , \"OR AND\" FROM T", 0, 0},
      {"SELECT 1 -- OR OR (((\nFROM T WHERE A OR B", 1, 0},
      {"SELECT 1 /* OR AND + ( */ FROM T", 0, 0},
      // A Q-text ends at its delimiter and a quote: a quote inside it does
      // not open a text that would hide what follows.
      {"SELECT q'{'}' FROM T WHERE A OR B OR C --'", 2, 0},
      {"SELECT Q'(it's)' , Q'!a'b!' FROM T WHERE A OR B", 1, 0},
      {"SELECT q'x' FROM T WHERE A OR B", 0, 0},  // unclosed: to the end, as for the server
      {"SELECT ((((1)))) , (2) FROM T", 0, 4},
      {"SELECT 1 FROM T WHERE A OR 'open text OR OR", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TStatementShape s = MeasureStatement(c.sql);
    EXPECT_EQ(s.Terms, c.terms);
    EXPECT_EQ(s.Depth, c.depth);
  }
}

TEST(StatementShape, TheCityReportOfTwoThousandCitiesFitsTheDefaults) {
  std::string sql = "SELECT * FROM CLIENTES\r\n";
  for (int i = 0; i < 2000; ++i)
    sql += std::string(i ? "or" : "WHERE") + " ((CIDADE = 'SANTA BARBARA D''OESTE " + std::to_string(i) +
           "')\r\nAND (UF  = 'SP'))\r\n";
  sql += "Order by CIDADE,BAIRRO,ENDERECO\r\n";
  const TServerOptions defaults;
  const TStatementShape s = MeasureStatement(sql);
  EXPECT_EQ(s.Terms, 1u + 3999u);
  EXPECT_LE(s.Terms, static_cast<size_t>(defaults.MaxStatementTerms));
  EXPECT_LE(s.Depth, static_cast<size_t>(defaults.MaxStatementDepth));
  EXPECT_LE(sql.size(), defaults.MaxStatementBytes);
}

TEST(DatabaseNames, TheHostOfEveryServerForm) {
  TIBAttachmentFactory f;
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:/db/a.fdb", "127.0.0.1"},
      {"DBHOST/3051:/db/a.fdb", "dbhost"},
      {"LocalHost:C:\\db\\a.fdb", "localhost"},
      {"[::1]:/db/a.fdb", "::1"},
      {"inet://Server.Example/db", "server.example"},
      {"inet://server:3051//db/a.fdb", "server"},
      {"inet6://[::1]:3050//db/a.fdb", "::1"},
      {"/db/a.fdb", ""},
      {"C:\\db\\a.fdb", ""},
  };
  for (const auto& [name, host] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.DatabaseHost(name), host);
  }
}

TEST(DatabaseNames, SpellingsOfOneDatabaseShareOneKey) {
  TIBAttachmentFactory f;
  const std::string one = f.CanonicalName("127.0.0.1/3050:/srv/db/demo.fdb");
  for (const char* same : {"127.0.0.1/3050:/srv/db/demo.fdb", "LOCALHOST/3050:/srv/db/demo.fdb",
                           "localhost/3050:/srv//db/demo.fdb", "127.0.0.1/3050://srv/./db/demo.fdb",
                           "127.0.0.1/3050:/srv/db/demo.fdb   "}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(f.CanonicalName(same), one);
  }
  // What may name another database keeps its own key: the path's letters
  // (case-sensitive on Linux), another port, "..", another host.
  for (const char* other : {"127.0.0.1/3050:/srv/db/DEMO.fdb", "127.0.0.1/3051:/srv/db/demo.fdb",
                            "127.0.0.1:/srv/db/demo.fdb", "127.0.0.1/3050:/srv/x/../db/demo.fdb",
                            "127.0.0.2/3050:/srv/db/demo.fdb", "127.0.0.1/3050:/srv/db/demo.fdb.",
                            "127.0.0.1/3050: /srv/db/demo.fdb"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(f.CanonicalName(other), one);
  }
}

}  // namespace
}  // namespace carvina
