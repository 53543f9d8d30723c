// The xir-seed program against the Firebird server of the test run.
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ib/fb_api.h"
#include "platform/ib/ibdatabase.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/programs.h"
#include "tools/seed/seed_data.h"

namespace carvina {
namespace {

using TRun = testprog::TRunResult;  // stdout and stderr together

TRun RunSeed(std::vector<std::string> args) {
  args.insert(args.begin(), XIR_SEED_EXE);
  return testprog::RunProgram(args);
}

class SeedDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    for (const char* name : {"a", "b", "c"}) {
      dsn_.push_back(testdb::Dsn(testdb::Server().dbDir + "/seed_" + name + "_" +
                                 std::to_string(getpid()) + ".fdb"));
      testdb::DropDatabase(dsn_.back());
    }
  }
  void TearDown() override {
    for (const auto& d : dsn_) testdb::DropDatabase(d);
  }
  TRun Seed(const std::string& dsn, int customers, int orders, int seed,
            std::vector<std::string> more = {}) {
    auto s = testdb::Server();
    std::vector<std::string> args = {"--database", dsn, "--customers", std::to_string(customers),
                                     "--orders-per-customer", std::to_string(orders),
                                     "--seed", std::to_string(seed), "--user", s.user,
                                     "--password", s.password, "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return RunSeed(args);
  }
  static TPacketPtr Query(const std::string& dsn, const std::string& sql) {
    auto s = testdb::Server();
    TIBDatabase db;
    db.SetDatabaseName(dsn);
    db.Params().Add("user_name=" + s.user);
    db.Params().Add("password=" + s.password);
    db.Params().Add("lc_ctype=WIN1252");
    db.SetConnected(true);
    return testdb::FetchAll(db, sql);
  }
  static long long Count(const std::string& dsn, const std::string& table) {
    return Query(dsn, "SELECT COUNT(*) FROM " + table)->Cell(0, 0).Int;
  }
  std::vector<std::string> dsn_;
};

std::string Dump(const TPacket& p) {
  std::string s;
  for (size_t r = 0; r < p.RowCount(); ++r) {
    for (size_t c = 0; c < p.Fields().size(); ++c) {
      TCell cell = p.Cell(r, c);
      if (cell.Null) s += "N";
      else s += std::to_string(cell.Int) + "/" + std::to_string(cell.Float) + "/" + std::string(cell.Bytes);
      s += '|';
    }
    s += '\n';
  }
  return s;
}

TEST_F(SeedDbTest, MakesTheFourTablesWithTheirCounts) {
  TRun run = Seed(dsn_[0], 300, 4, 11);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("300 customers"), std::string::npos) << run.output;
  TSeedSettings s;
  s.Customers = 300;
  s.OrdersPerCustomer = 4;
  s.Seed = 11;
  s.Today = Date();
  TSeedGenerator gen(s);
  EXPECT_EQ(Count(dsn_[0], "CLIENTES"), 300);
  EXPECT_EQ(Count(dsn_[0], "PEDIDOS_MESTRE"), 1200);
  EXPECT_EQ(Count(dsn_[0], "VENDEDORES"), static_cast<long long>(gen.Salespersons().size()));
  EXPECT_EQ(Count(dsn_[0], "ROTAS_PALM"), static_cast<long long>(gen.Routes().size()));
  EXPECT_EQ(Query(dsn_[0], "SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = 0")->Cell(0, 0).Int, 0);
  // Rows are the generator's, accents, apostrophes and blobs included.
  TPacketPtr p = Query(dsn_[0], "SELECT CODIGO, NOME_RAZAO, CIDADE, OBS, FOTO, DATA_NASCIMENTO "
                                "FROM CLIENTES ORDER BY CODIGO");
  ASSERT_EQ(p->RowCount(), 300u);
  for (size_t r = 0; r < 300; ++r) {
    TSeedCustomer c = gen.Customer(static_cast<int>(r + 1));
    EXPECT_EQ(p->Cell(r, 1).Bytes, c.NomeRazao);
    EXPECT_EQ(p->Cell(r, 2).Bytes, c.Cidade);
    EXPECT_EQ(p->Cell(r, 3).Null, !c.Obs);
    if (c.Obs) { EXPECT_EQ(p->Cell(r, 3).Bytes, *c.Obs); }
    if (c.Foto) { EXPECT_EQ(p->Cell(r, 4).Bytes, *c.Foto); }
    EXPECT_EQ(p->Cell(r, 5).Null, !c.DataNascimento);
  }
  TPacketPtr dates = Query(dsn_[0], "SELECT MIN(DATA), MAX(DATA) FROM PEDIDOS_MESTRE");
  EXPECT_GE(dates->Cell(0, 0).Float, Date() - 1095);
  EXPECT_LE(dates->Cell(0, 1).Float, Date());
  TPacketPtr active = Query(dsn_[0], "SELECT ATIVO, COUNT(*) FROM VENDEDORES GROUP BY ATIVO ORDER BY ATIVO");
  ASSERT_EQ(active->RowCount(), 2u);
  EXPECT_EQ(active->Cell(0, 0).Bytes, "N\xC3O");
  EXPECT_EQ(active->Cell(1, 0).Bytes, "SIM");
}

TEST_F(SeedDbTest, TheSchemaHasTheColumnTypesAndIndexes) {
  ASSERT_EQ(Seed(dsn_[0], 20, 1, 1).status, 0);
  // Field types of the system tables: 8 INTEGER, 27 DOUBLE, 37 VARCHAR,
  // 12 DATE, 261 BLOB (sub-type 1 text, 0 binary).
  TPacketPtr cols = Query(dsn_[0],
      "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
      "F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF "
      "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
      "WHERE RF.RDB$RELATION_NAME = 'CLIENTES' ORDER BY RF.RDB$FIELD_POSITION");
  struct Col {
    const char* name;
    int type, length;
  };
  const Col expected[] = {
      {"CODIGO", 8, 0}, {"COD_VENDEDOR", 8, 0}, {"CREDITO", 27, 0}, {"ROTA", 37, 1},
      {"NOME_RAZAO", 37, 30}, {"FANTASIA", 37, 30}, {"CONTATO", 37, 20}, {"ENDERECO", 37, 30},
      {"BAIRRO", 37, 15}, {"CIDADE", 37, 30}, {"CEP", 37, 9}, {"UF", 37, 2},
      {"E_MAIL", 37, 80}, {"TELEFONE_COMERCIAL", 37, 14}, {"TELEFONE_RESIDENCIAL", 37, 14},
      {"CELULAR", 37, 14}, {"DATA_CADASTRO", 12, 0}, {"DATA_NASCIMENTO", 12, 0},
      {"ULTIMA_ATUALIZACAO", 12, 0}, {"ATIVO", 37, 3}, {"OBS", 261, 1}, {"FOTO", 261, 0},
      {"CPF_CNPJ", 37, 18}, {"RG_IE", 37, 19}, {"CAMPO1", 37, 30}, {"CAMPO2", 37, 15},
      {"CAMPO3", 37, 30}, {"CAMPO4", 37, 2}, {"ICMS", 27, 0}, {"LOCAL_REFERENCIA", 37, 50},
      {"NOME_POPULAR", 37, 50}, {"CPF", 37, 18},
  };
  ASSERT_EQ(cols->RowCount(), 32u);
  for (size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(cols->Cell(i, 0).Bytes, expected[i].name);
    EXPECT_EQ(cols->Cell(i, 1).Int, expected[i].type);
    if (expected[i].type == 37) { EXPECT_EQ(cols->Cell(i, 3).Int, expected[i].length); }
    if (expected[i].type == 261) { EXPECT_EQ(cols->Cell(i, 2).Int, expected[i].length); }
  }
  TPacketPtr charset = Query(dsn_[0], "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE");
  EXPECT_EQ(charset->Cell(0, 0).Bytes, "WIN1252");
  TPacketPtr keys = Query(dsn_[0],
      "SELECT TRIM(RC.RDB$RELATION_NAME) || ':' || TRIM(S.RDB$FIELD_NAME) "
      "FROM RDB$RELATION_CONSTRAINTS RC JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
      "WHERE RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY 1");
  std::string pk = Dump(*keys);
  for (const char* k : {"CLIENTES:CODIGO", "PEDIDOS_MESTRE:CODIGO", "VENDEDORES:CODIGO"})
    EXPECT_NE(pk.find(k), std::string::npos) << pk;
  TPacketPtr idx = Query(dsn_[0],
      "SELECT TRIM(I.RDB$RELATION_NAME) || ':' || LIST(TRIM(S.RDB$FIELD_NAME), ',') "
      "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
      "WHERE I.RDB$SYSTEM_FLAG = 0 GROUP BY I.RDB$RELATION_NAME, I.RDB$INDEX_NAME");
  std::string indexes = Dump(*idx);
  for (const char* k : {"CLIENTES:CIDADE,UF", "PEDIDOS_MESTRE:COD_CLIENTE,DATA", "PEDIDOS_MESTRE:DATA"})
    EXPECT_NE(indexes.find(k), std::string::npos) << indexes;
  // Nothing of the loading is left behind.
  EXPECT_EQ(Query(dsn_[0], "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0")
                ->Cell(0, 0).Int,
            0);
  TPacketPtr notNull = Query(dsn_[0],
      "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'VENDEDORES' "
      "AND RDB$FIELD_NAME = 'NOME' AND RDB$NULL_FLAG = 1");
  EXPECT_EQ(notNull->Cell(0, 0).Int, 1);
}

TEST_F(SeedDbTest, TheSameSeedGivesTheSameDatabase) {
  ASSERT_EQ(Seed(dsn_[0], 250, 3, 99).status, 0);
  ASSERT_EQ(Seed(dsn_[1], 250, 3, 99).status, 0);
  ASSERT_EQ(Seed(dsn_[2], 250, 3, 100).status, 0);
  for (const char* sql : {"SELECT * FROM CLIENTES ORDER BY CODIGO",
                          "SELECT * FROM PEDIDOS_MESTRE ORDER BY CODIGO",
                          "SELECT * FROM VENDEDORES ORDER BY CODIGO",
                          "SELECT * FROM ROTAS_PALM ORDER BY COD_VENDEDOR, UF, CIDADE"}) {
    SCOPED_TRACE(sql);
    std::string a = Dump(*Query(dsn_[0], sql));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Dump(*Query(dsn_[1], sql)));
    EXPECT_NE(a, Dump(*Query(dsn_[2], sql)));
  }
}

TEST_F(SeedDbTest, AnExistingDatabaseIsKeptUnlessReplaced) {
  ASSERT_EQ(Seed(dsn_[0], 30, 1, 1).status, 0);
  TRun again = Seed(dsn_[0], 40, 1, 1);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.output.find("exists already"), std::string::npos) << again.output;
  EXPECT_EQ(Count(dsn_[0], "CLIENTES"), 30);
  TRun replaced = Seed(dsn_[0], 40, 1, 1, {"--replace"});
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(Count(dsn_[0], "CLIENTES"), 40);
}

TEST_F(SeedDbTest, BadCommandLinesAndWrongPasswordsFailClearly) {
  TRun noDb = RunSeed({"--customers", "10"});
  EXPECT_EQ(noDb.status, 2);
  EXPECT_NE(noDb.output.find("--database"), std::string::npos);
  EXPECT_EQ(RunSeed({"--database", dsn_[0], "--customers", "x"}).status, 2);
  auto s = testdb::Server();
  TRun wrong = RunSeed({"--database", dsn_[0], "--user", s.user, "--password", "not-it"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.output.find("cannot create"), std::string::npos) << wrong.output;
  EXPECT_EQ(wrong.output.find("not-it"), std::string::npos) << wrong.output;
}

// The credentials and names a run can give xir-seed: passwords of every
// length a parameter buffer carries (the test server makes a new one per
// run), quotes and blanks, and connection strings around 255 bytes. Each is
// created; a password past the buffer's limit is refused by xir-seed itself
// with its reason, before any malformed buffer reaches the server.
TEST_F(SeedDbTest, EveryPasswordAndPathThatFitsCreatesTheDatabase) {
  const char* sysdba = std::getenv("CARVINA_FB_SYSDBA_PASSWORD");
  CARVINA_REQUIRE(sysdba && *sysdba ? "" : "CARVINA_FB_SYSDBA_PASSWORD is not set");
  auto s = testdb::Server();
  TIBDatabase sec;
  sec.SetDatabaseName(s.host + "/" + s.port + ":security.db");
  sec.Params().Add("user_name=SYSDBA");
  sec.Params().Add(std::string("password=") + sysdba);
  sec.SetConnected(true);
  const std::string user = "SEED_PW_" + std::to_string(getpid());
  // Drops a database as the given user: false when it cannot be attached.
  auto DropAs = [](const std::string& dsn, const std::string& u, const std::string& pw) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const auto& [tag, v] : {std::pair<char, const std::string&>{isc_dpb_user_name, u}, {isc_dpb_password, pw}}) {
      dpb += tag;
      dpb += static_cast<char>(v.size());
      dpb += v;
    }
    isc_db_handle h = 0;
    TFbStatus st;
    FbApi().attachDatabase(st.v, static_cast<short>(dsn.size()), dsn.data(), &h, static_cast<short>(dpb.size()),
                           dpb.data());
    if (st.Failed()) return false;
    FbApi().dropDatabase(st.v, &h);
    return !st.Failed();
  };
  auto quoted = [](const std::string& v) {
    std::string out = "'";
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  struct Case {
    const char* label;
    std::string password;
    size_t dsnLength;  // 0: the fixture's own
  } cases[] = {
      {"one character", "x", 0},
      {"as the test server makes them", "Q7vR2kLm9ZpX4cWb8NtY", 0},
      {"a quote and a blank", "it's a pass", 0},
      {"255 bytes", std::string(255, 'k'), 0},
      {"a connection string of 254 bytes", "Q7vR2kLm9ZpX4cWb8NtY", 254},
      {"a connection string of 255 bytes", "Q7vR2kLm9ZpX4cWb8NtY", 255},
      {"a connection string of 256 bytes", "Q7vR2kLm9ZpX4cWb8NtY", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testdb::Execute(sec, "CREATE OR ALTER USER " + user + " PASSWORD " + quoted(c.password) +
                             " USING PLUGIN Srp");
    testdb::Execute(sec, "GRANT CREATE DATABASE TO USER " + user);
    std::string dsn = dsn_[1];
    if (c.dsnLength) {
      const std::string head = testdb::Dsn(s.dbDir + "/seed_" + std::to_string(getpid()) + "_");
      ASSERT_LT(head.size() + 8, c.dsnLength);
      dsn = head + std::string(c.dsnLength - head.size() - 4, 'p') + ".fdb";
      ASSERT_EQ(dsn.size(), c.dsnLength);
    }
    TRun run = RunSeed({"--database", dsn, "--customers", "5", "--orders-per-customer", "1", "--user", user,
                        "--password", c.password, "--replace", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.output;
    TRun again = RunSeed({"--database", dsn, "--customers", "5", "--user", user, "--password", c.password,
                          "--replace", "--quiet"});
    EXPECT_EQ(again.status, 0) << again.output;  // the existing one found and dropped
    EXPECT_TRUE(DropAs(dsn, user, c.password));     // its owner's to drop
  }
  testdb::Execute(sec, "CREATE OR ALTER USER " + user + " PASSWORD " + quoted(std::string(256, 'k')) +
                           " USING PLUGIN Srp");
  TRun tooLong = RunSeed({"--database", dsn_[2], "--user", user, "--password", std::string(256, 'k'), "--quiet"});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.output.find("longer than 255 bytes"), std::string::npos) << tooLong.output;
  EXPECT_EQ(tooLong.output.find("clumplet"), std::string::npos) << tooLong.output;
  EXPECT_FALSE(DropAs(dsn_[2], user, std::string(255, 'k')));  // nothing was made
  testdb::Execute(sec, "DROP USER " + user + " USING PLUGIN Srp");
}

// User names around what Firebird 3 holds (31 bytes). One byte more in a
// parameter buffer stops the whole server, and from 254 bytes the client's
// own reading of a CREATE DATABASE text, which sends the name with its
// quotes first, overflowed a one-byte length ("clumplet"). The count is
// also the UTF-8 the name travels as. xir-seed refuses each with its
// reason, and the server serves on.
TEST_F(SeedDbTest, AUserNameFirebirdCannotHoldIsRefusedAndTheServerServesOn) {
  const char* sysdba = std::getenv("CARVINA_FB_SYSDBA_PASSWORD");
  CARVINA_REQUIRE(sysdba && *sysdba ? "" : "CARVINA_FB_SYSDBA_PASSWORD is not set");
  auto s = testdb::Server();
  TIBDatabase sec;
  sec.SetDatabaseName(s.host + "/" + s.port + ":security.db");
  sec.Params().Add("user_name=SYSDBA");
  sec.Params().Add(std::string("password=") + sysdba);
  sec.SetConnected(true);
  std::string longest = "SEED31_" + std::to_string(getpid());
  longest += std::string(31 - longest.size(), 'X');
  testdb::Execute(sec, "CREATE OR ALTER USER " + longest + " PASSWORD 'pw31' USING PLUGIN Srp");
  testdb::Execute(sec, "GRANT CREATE DATABASE TO USER " + longest);
  struct Case {
    std::string user;
    bool fits;
  } cases[] = {
      {longest, true},
      {longest + "X", false},
      {std::string(16, '\xC1'), false},  // 16 bytes here, 32 as the UTF-8 the client sends
      {std::string(254, 'U'), false},
      {std::string(255, 'U'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.size());
    TRun run = RunSeed({"--database", dsn_[0], "--customers", "5", "--orders-per-customer", "1", "--user",
                        c.user, "--password", "pw31", "--replace", "--quiet"});
    if (c.fits) {
      EXPECT_EQ(run.status, 0) << run.output;
    } else {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("longer than 31 bytes"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("clumplet"), std::string::npos) << run.output;
    }
    // The server is there for everyone else.
    TRun after = Seed(dsn_[1], 5, 1, 1, {"--replace"});
    EXPECT_EQ(after.status, 0) << after.output;
  }
  // The one the 31-byte user made is its owner's to drop.
  {
    TIBDatabase owner;
    owner.SetDatabaseName(dsn_[0]);
    owner.Params().Add("user_name=" + longest);
    owner.Params().Add("password=pw31");
    try {
      owner.SetConnected(true);
      TFbStatus st;
      FbApi().dropDatabase(st.v, owner.Handle());
    } catch (const EIBError&) {
    }
  }
  testdb::Execute(sec, "DROP USER " + longest + " USING PLUGIN Srp");
}

}  // namespace
}  // namespace carvina
