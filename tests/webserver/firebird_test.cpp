// The real program against the real Firebird server of the test run, over
// real HTTP with the module's own client, on a small seeded database.
#include <httplib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/db/packet_xml.h"
#include "data/XIRAppDataSet.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/webserver/server_process.h"
#include "tests/webserver/test_util.h"
#include "tools/seed/seed_db.h"

namespace carvina {
namespace {

using webtest::Inflate;
using webtest::IsErrorPage;
using webtest::PageMessage;

// Also the highest seeded CODIGO the tests count on: the fifty-client test picks codes from 1 to
// this number, and the row comparison needs at least 60.
constexpr int kCustomers = 400;

// The seed is fixed, so the generator can be asked again for a customer after the database is
// filled and gives the values that were written. Changing a setting changes both the rows and the
// expectations, as both come from the one generator.
TSeedSettings Settings() {
  TSeedSettings s;
  s.Customers = kCustomers;
  s.OrdersPerCustomer = 5;
  s.Seed = 7;
  s.Today = Date();
  return s;
}

// The tests share one seeded database and one server process, so what a test writes stays for
// those after it. The fifty-client test overwrites CREDITO of customers 1 to 50, which the seed
// comparison reads, so the comparison has to run first. A test that adds rows should delete them
// again.
class FirebirdWebTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With no Firebird server configured the static pointers stay null. The teardown copes with
    // that, since deleting a null pointer does nothing.
    if (!testdb::ServerConfigured()) return;
    db_ = new testdb::TTestDatabase("websrv");
    gen_ = new TSeedGenerator(Settings());
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    FillSeedDatabase(conn, *gen_, 1000, {}, 2);
    // The process id keeps test runs that share the directory from writing to one log.
    logPath_ = testdb::Server().dbDir + "/websrv_" + std::to_string(getpid()) + ".log";
    // Started only once the rows are in place. The alias lets requests say db=demo, and the body
    // limit of 1048576 bytes is the one the oversized request has to exceed.
    server_ = new webtest::TServerProcess(
        XIR_WEBSERVER_EXE, {"--alias", "demo=" + db_->DatabaseName(), "--max-body", "1048576"},
        logPath_);
  }
  static void TearDownTestSuite() {
    // The server goes before the database, because its pool may still hold attachments to it.
    delete server_;
    server_ = nullptr;
    delete gen_;
    gen_ = nullptr;
    delete db_;
    db_ = nullptr;
    if (!logPath_.empty()) std::remove(logPath_.c_str());
  }
  // Checked before each test body, since the bodies use the static pointers without testing them
  // for null.
  void SetUp() override { CARVINA_REQUIRE(testdb::ServerMissing()); }

  static std::string User() { return testdb::Server().user; }
  static std::string Password() { return testdb::Server().password; }
  static std::string Sql() { return server_->Url("/ixirwebserver.dll/sql"); }
  static std::string Login() { return server_->Url("/ixirwebserver.dll/login"); }

  // An empty password stands for the configured one, so this helper cannot send an empty password.
  // A refused login needs some other wrong text.
  static std::string Post(TIdHTTP& http, const std::string& sql, bool z = false,
                          const std::string& db = "demo", std::string password = "") {
    if (password.empty()) password = Password();
    return http.Post(Sql(), {std::string("z=") + (z ? "true" : "false"), "db=" + db,
                             "u=" + User(), "p=" + password, "q=" + sql});
  }
  static TPacketPtr Select(const std::string& sql, bool z = false) {
    TIdHTTP http;
    std::string reply = Post(http, sql, z);
    // Tested on the raw reply, before inflating: an error page comes uncompressed even when z=true
    // was asked for. Throwing here makes a test fail with the database's message and not with a
    // parse error.
    if (IsErrorPage(reply)) throw std::runtime_error("error page: " + PageMessage(reply));
    return ReadXmlPacket(z ? Inflate(reply) : reply);
  }
  // The same statement straight through the Firebird components.
  static TPacketPtr Direct(const std::string& sql) {
    // A new attachment for each call, apart from the web server's own, so a change seen here is
    // one the server has committed and not merely made.
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    return testdb::FetchAll(conn, sql);
  }
  static std::string Stats() {
    httplib::Client c("127.0.0.1", server_->Port());
    auto r = c.Get("/stats");
    // A failed request gives an empty text, which Stat turns into -1.
    return r ? r->body : "";
  }
  static long long Stat(const std::string& stats, const std::string& name) {
    // The quotes are part of the search, so a name does not match inside a longer one. The 3 skips
    // both quotes and the colon: in "dropped":4 the name has 7 letters and the number starts 10
    // characters after the opening quote.
    size_t at = stats.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    return std::atoll(stats.c_str() + at + name.size() + 3);
  }

  static testdb::TTestDatabase* db_;
  // Source of the seeded rows and, later, of the values the tests expect in them.
  static TSeedGenerator* gen_;
  static webtest::TServerProcess* server_;
  static std::string logPath_;
};

testdb::TTestDatabase* FirebirdWebTest::db_ = nullptr;
TSeedGenerator* FirebirdWebTest::gen_ = nullptr;
webtest::TServerProcess* FirebirdWebTest::server_ = nullptr;
std::string FirebirdWebTest::logPath_;

std::string Text(const TPacket& p, size_t row, size_t col) {
  TCell c = p.Cell(row, col);
  // The marker keeps a null apart from an empty text. The seed comparison uses the same marker for
  // an absent OBS or FOTO.
  return c.Null ? "<null>" : std::string(c.Bytes);
}

TEST_F(FirebirdWebTest, LoginAsksTheDatabase) {
  TIdHTTP http;
  // The verdict is the body of the reply, true or false. A refused user is a normal answer here,
  // while a database that may not be opened gives an error page.
  EXPECT_EQ(http.Post(Login(), {"db=demo", "u=" + User(), "p=" + Password()}), "true");
  EXPECT_EQ(http.Post(Login(), {"db=demo", "u=" + User(), "p=" + Password() + "x"}), "false");
  EXPECT_EQ(http.Post(Login(), {"db=demo", "u=NOBODY", "p=" + Password()}), "false");
  // With aliases given, nothing else is opened, and the page names no path.
  for (const std::string& other : {db_->DatabaseName(), db_->Path(), db_->Path() + ".missing"}) {
    SCOPED_TRACE(other);
    std::string page = http.Post(Login(), {"db=" + other, "u=" + User(), "p=" + Password()});
    EXPECT_TRUE(IsErrorPage(page)) << page;
    EXPECT_EQ(page.find(db_->Path()), std::string::npos) << page;
  }
}

TEST_F(FirebirdWebTest, SelectRowsPlainAndCompressedMatchTheSeed) {
  const std::string sql =
      "SELECT CODIGO, NOME_RAZAO, CIDADE, UF, CREDITO, DATA_CADASTRO, OBS, FOTO, ATIVO "
      "FROM CLIENTES WHERE CODIGO <= 60 ORDER BY CODIGO";
  TPacketPtr plain = Select(sql, false);
  TPacketPtr packed = Select(sql, true);
  // These must hold before the loop below, which reads 60 rows of both packets without further
  // checks.
  ASSERT_EQ(plain->RowCount(), 60u);
  ASSERT_EQ(packed->RowCount(), 60u);
  const auto& f = plain->Fields();
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[1].Name, "NOME_RAZAO");
  EXPECT_EQ(f[1].DataType, ftString);
  EXPECT_EQ(f[1].Size, 30);
  EXPECT_EQ(f[4].DataType, ftFloat);
  EXPECT_EQ(f[5].DataType, ftDate);
  EXPECT_EQ(f[6].DataType, ftMemo);
  EXPECT_EQ(f[7].DataType, ftBlob);
  int accented = 0, pictures = 0;
  for (size_t r = 0; r < 60; ++r) {
    // Seeded codes run from 1 without gaps and the statement sorts by them, so row 0 is customer 1
    // and row 59 is customer 60.
    TSeedCustomer c = gen_->Customer(static_cast<int>(r + 1));
    for (const TPacketPtr& p : {plain, packed}) {
      EXPECT_EQ(p->Cell(r, 0).Int, c.Codigo);
      EXPECT_EQ(Text(*p, r, 1), c.NomeRazao);
      EXPECT_EQ(Text(*p, r, 2), c.Cidade);
      EXPECT_EQ(Text(*p, r, 3), c.Uf);
      // Compared exactly, without a tolerance: the number has to survive its way through the XML
      // text unchanged.
      EXPECT_EQ(p->Cell(r, 4).Float, c.Credito);
      EXPECT_EQ(p->Cell(r, 5).Float, c.DataCadastro);
      EXPECT_EQ(Text(*p, r, 6), c.Obs.value_or("<null>"));
      EXPECT_EQ(Text(*p, r, 7), c.Foto.value_or("<null>"));
      EXPECT_EQ(Text(*p, r, 8), c.Ativo);
    }
    if ((c.NomeRazao + c.Cidade).find_first_of("\xC1\xC3\xC7\xC9\xCD\xD3\xD4\xDA") !=
        std::string::npos)
      ++accented;
    if (c.Foto) ++pictures;
  }
  EXPECT_GT(accented, 0);  // the comparison covered bytes above 127
}

// A result of many blobs, so that the fetch reads most over further
// attachments: they must log in as the request did and give what the
// fetch's own transaction sees, whatever another client does meanwhile.
TEST_F(FirebirdWebTest, AFetchWithManyBlobsGivesTheSnapshotsValues) {
  db_->RunScript("CREATE TABLE MANY_BLOBS (ID INTEGER NOT NULL, B BLOB SUB_TYPE TEXT)");
  db_->Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 4000) DO BEGIN "
            "INSERT INTO MANY_BLOBS VALUES (:I, 'blob number ' || :I); I = I + 1; END END");
  const std::string sql = "SELECT ID, B FROM MANY_BLOBS ORDER BY ID";
  // Compared again at the end. Without a rise in this counter the test could pass although no blob
  // was read over a further attachment.
  const long long before = Stat(Stats(), "blobs_read_beside");
  // Changes under way in another attachment: one never committed, one
  // committed while the fetches run.
  TIBDatabase other;
  db_->Configure(other);
  other.SetConnected(true);
  TIBTransaction pending;
  pending.SetDefaultDatabase(&other);
  pending.StartTransaction();
  TIBSQL edit(other, pending);
  // Stays uncommitted through both fetches, so rows 0 to 1999 must still read as they were
  // inserted. An EDITED among them would be a dirty read.
  edit.Prepare("UPDATE MANY_BLOBS SET B = 'EDITED' WHERE ID < 2000");
  edit.Execute();
  std::atomic<bool> stop{false};
  // The writer has its own attachment and rewrites rows 2000 to 3999 in one statement per round,
  // so a single snapshot can never hold two different rounds.
  std::thread writer([&] {
    TIBDatabase w;
    db_->Configure(w);
    w.SetConnected(true);
    for (int round = 0; !stop; ++round)
      testdb::Execute(w, "UPDATE MANY_BLOBS SET B = 'round " + std::to_string(round) +
                             "' WHERE ID >= 2000");
  });
  for (bool z : {false, true}) {
    SCOPED_TRACE(z ? "compressed" : "plain");
    TPacketPtr p = Select(sql, z);
    ASSERT_EQ(p->RowCount(), 4000u);
    // The rows the writer changes all show the state before its first
    // commit or all the same one of its commits.
    const bool unchanged = Text(*p, 2000, 1) == "blob number 2000";
    // Counted and checked once, so that a broken snapshot gives one number and not thousands of
    // messages.
    int wrong = 0;
    for (size_t r = 0; r < 4000; ++r) {
      const std::string b = Text(*p, r, 1);
      // Row 2000 sets the standard for the upper half. If it reads round 3, the rows up to 3999
      // must read round 3 too; a round 4 among them would mean that some blobs came from another
      // snapshot.
      if (r < 2000 || unchanged) wrong += b != "blob number " + std::to_string(r);
      else wrong += b != Text(*p, 2000, 1);
    }
    EXPECT_EQ(wrong, 0);
  }
  // The writer loops until it sees this flag, so it must be set before the join.
  stop = true;
  writer.join();
  pending.Rollback();
  EXPECT_GT(Stat(Stats(), "blobs_read_beside"), before) << Stats();
}

TEST_F(FirebirdWebTest, AnUpdateIsCommitted) {
  // The route reassignment as the module sends it: parameters written in,
  // line breaks turned into blanks.
  const std::string update =
      "UPDATE CLIENTES  SET   COD_VENDEDOR = 3,  ULTIMA_ATUALIZACAO =  (SELECT CURRENT_DATE FROM "
      "RDB$DATABASE)  WHERE  (UF = 'SC')  AND  (CIDADE = 'S\xC3O JOS\xC9')  ";
  // A namesake in another state, which must stay as it is.
  TIdHTTP http;
  // Code 90001 lies far above the seeded ones, so the insert cannot collide with a customer.
  EXPECT_EQ(Post(http, "INSERT INTO CLIENTES (CODIGO, COD_VENDEDOR, NOME_RAZAO, CIDADE, UF) "
                       "VALUES (90001, 1, 'MERCADO DA VILA', 'S\xC3O JOS\xC9', 'SP')"),
            "OK");
  EXPECT_EQ(Post(http, update), "OK");
  // MIN and MAX both at 3 show that no matching row holds another vendor. The count is asserted
  // first, as the aggregates over no rows would be null.
  TPacketPtr after = Direct(
      "SELECT COUNT(*), MIN(COD_VENDEDOR), MAX(COD_VENDEDOR), MIN(ULTIMA_ATUALIZACAO) "
      "FROM CLIENTES WHERE UF = 'SC' AND CIDADE = 'S\xC3O JOS\xC9'");
  ASSERT_GT(after->Cell(0, 0).Int, 0);
  EXPECT_EQ(after->Cell(0, 1).Int, 3);
  EXPECT_EQ(after->Cell(0, 2).Int, 3);
  EXPECT_EQ(after->Cell(0, 3).Float, Date());
  TPacketPtr namesake =
      Direct("SELECT COD_VENDEDOR, ULTIMA_ATUALIZACAO FROM CLIENTES WHERE CODIGO = 90001");
  EXPECT_EQ(namesake->Cell(0, 0).Int, 1);
  // The insert gave no date, so a value here could only come from an UPDATE that ignored the
  // state.
  EXPECT_TRUE(namesake->Cell(0, 1).Null);
  EXPECT_EQ(Post(http, "DELETE FROM CLIENTES WHERE CODIGO = 90001"), "OK");

  // An apostrophe written in as the module quotes it.
  EXPECT_EQ(Post(http, "UPDATE CLIENTES SET NOME_POPULAR = 'D''\xC1VILA & CIA' WHERE CODIGO = 9"),
            "OK");
  EXPECT_EQ(Text(*Direct("SELECT NOME_POPULAR FROM CLIENTES WHERE CODIGO = 9"), 0, 0),
            "D'\xC1VILA & CIA");
}

TEST_F(FirebirdWebTest, DatabaseErrorsReachTheModuleAsTheDatabaseWroteThem) {
  // What the module shows is what the Firebird client said, byte for byte.
  auto directError = [](const std::string& sql) {
    try {
      TIBDatabase conn;
      db_->Configure(conn);
      conn.SetConnected(true);
      testdb::Execute(conn, sql);
    } catch (const EIBError& e) {
      return e.Message();
    }
    // Returned when the statement goes through. The assertion below then stops the test, so that
    // two missing errors are not taken for a match.
    return std::string("<no error>");
  };
  // The first carries characters with a meaning in HTML into the message, the second breaks a key,
  // and the third names a table that does not exist.
  const std::string statements[] = {
      "SELECT \"A<B&C>\" FROM RDB$DATABASE",
      "UPDATE CLIENTES SET CODIGO = 1 WHERE CODIGO = 2",  // constraint "PK_CLIENTES"
      "SELECT * FROM CLIENTE",
  };
  TIdHTTP http;
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    const std::string expected = directError(sql);
    ASSERT_NE(expected, "<no error>");
    for (bool z : {false, true}) {
      std::string page = Post(http, sql, z);
      // A database error is still a successful HTTP exchange. Only a malformed request gets 400,
      // which the client raises as an exception, so the module would never see the page.
      EXPECT_EQ(http.ResponseCode(), 200);
      ASSERT_TRUE(IsErrorPage(page)) << page;
      EXPECT_EQ(TXIRAppDataSet::ExtractErrorMessage(page), expected);
    }
  }
  // Makes sure that the comparison above really covered a message with double quotes in it.
  EXPECT_NE(directError(statements[1]).find("\"PK_CLIENTES\""), std::string::npos);
  EXPECT_EQ(Direct("SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = 2")->Cell(0, 0).Int, 1);
}

TEST_F(FirebirdWebTest, ARefusedLoginOnSqlGivesTheErrorPage) {
  TIdHTTP http;
  // A good request first, so that an attachment of the right password idles.
  EXPECT_FALSE(IsErrorPage(Post(http, "SELECT CODIGO FROM CLIENTES WHERE CODIGO = 1")));
  // The idle attachment has the same database and user, so only the password tells these requests
  // apart. Rows in the reply would mean that the pool had handed it over without regard to the
  // password.
  for (bool z : {false, true}) {
    std::string page = Post(http, "SELECT CODIGO FROM CLIENTES", z, "demo", Password() + "x");
    EXPECT_TRUE(IsErrorPage(page)) << page;
    EXPECT_FALSE(PageMessage(page).empty());
  }
  std::string page = Post(http, "UPDATE CLIENTES SET ROTA = 'Q'", false, "demo", "nope");
  EXPECT_TRUE(IsErrorPage(page));
  // The page alone would not prove that the UPDATE was held back, so the table is asked too.
  EXPECT_EQ(Direct("SELECT COUNT(*) FROM CLIENTES WHERE ROTA = 'Q'")->Cell(0, 0).Int, 0);
}

TEST_F(FirebirdWebTest, MissingFieldsAndOversizedBodiesGet400) {
  // A bare HTTP client, because TIdHTTP throws on status 400 and the status itself is checked
  // here.
  httplib::Client c("127.0.0.1", server_->Port());
  auto missing = c.Post("/ixirwebserver.dll/sql", "z=false&db=demo&u=x&p=y&",
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  // 1100000 letters against the limit of 1048576 bytes set when the server was started.
  std::string big = "z=false&db=demo&u=x&p=y&q=" + std::string(1100000, 'a') + "&";
  auto over = c.Post("/ixirwebserver.dll/sql", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  TIdHTTP http;
  EXPECT_THROW(http.Post(Sql(), {"z=false", "db=demo", "u=x"}), EIdHTTPProtocolException);
}

// The salesperson route report, as the module joins its lines.
std::string RouteStatement(int vendor, int days) {
  // The two null entries, 4 and 6, are filled in by the loop with the vendor and the number of
  // days. The loop's bound of 8 and these positions must follow any change to the list.
  const char* lines[] = {
      "SELECT DISTINCT CLIENTES.*, ROTAS_PALM.*",
      "FROM CLIENTES, ROTAS_PALM, PEDIDOS_MESTRE",
      "WHERE (CLIENTES.CIDADE = ROTAS_PALM.CIDADE)",
      "AND (CLIENTES.UF  = ROTAS_PALM.UF)",
      nullptr,
      "AND (CLIENTES.CODIGO = PEDIDOS_MESTRE.COD_CLIENTE)",
      nullptr,
      "ORDER BY CLIENTES.CIDADE, CLIENTES.BAIRRO, CLIENTES.ENDERECO",
  };
  std::string sql;
  for (int i = 0; i < 8; ++i) {
    // A std::string must not be built from a null pointer, hence the test.
    std::string line = lines[i] ? lines[i] : "";
    if (i == 4) line = "AND (ROTAS_PALM.COD_VENDEDOR = " + std::to_string(vendor) + ")";
    // A negative number of days asks for orders from the future: -10 gives CURRENT_DATE - -10, ten
    // days ahead. The blank after the minus is needed, as two minus signs in a row would start an
    // SQL comment.
    if (i == 6) line = "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - " + std::to_string(days) + ")";
    sql += line + "  ";  // CR LF, turned into blanks
  }
  return sql;
}

TEST_F(FirebirdWebTest, TheRouteReportGivesSuffixedColumns) {
  const int vendor = gen_->Routes().front().CodVendedor;
  const std::string sql = RouteStatement(vendor, 730);
  TPacketPtr direct = Direct(sql);
  ASSERT_GT(direct->RowCount(), 0u);
  for (bool z : {false, true}) {
    SCOPED_TRACE(z);
    TPacketPtr p = Select(sql, z);
    const auto& f = p->Fields();
    // 32 columns of CLIENTES, 0 to 31, and 3 of ROTAS_PALM. The last three repeat names already
    // taken and so get the suffix _1.
    ASSERT_EQ(f.size(), 35u);
    EXPECT_EQ(f[0].Name, "CODIGO");
    EXPECT_EQ(f[9].Name, "CIDADE");
    EXPECT_EQ(f[11].Name, "UF");
    EXPECT_EQ(f[31].Name, "CPF");
    EXPECT_EQ(f[32].Name, "COD_VENDEDOR_1");
    EXPECT_EQ(f[33].Name, "CIDADE_1");
    EXPECT_EQ(f[34].Name, "UF_1");
    EXPECT_EQ(f[20].DataType, ftMemo);
    EXPECT_EQ(f[21].DataType, ftBlob);
    ASSERT_EQ(p->RowCount(), direct->RowCount());
    std::string lastCity;
    for (size_t r = 0; r < p->RowCount(); ++r) {
      // The join sets city and state equal in both tables, so the suffixed columns must repeat the
      // plain ones. A difference would mean that values had landed under the wrong name.
      EXPECT_EQ(Text(*p, r, 9), Text(*p, r, 33));
      EXPECT_EQ(Text(*p, r, 11), Text(*p, r, 34));
      EXPECT_EQ(p->Cell(r, 32).Int, vendor);
      // Starts from an empty text, which sorts before any city, so the first row passes.
      EXPECT_LE(lastCity, Text(*p, r, 9));
      lastCity = Text(*p, r, 9);
      EXPECT_EQ(p->Cell(r, 0).Int, direct->Cell(r, 0).Int);
    }
  }
  // No orders that recent: a valid packet with no rows.
  TPacketPtr none = Select(RouteStatement(vendor, -10), true);
  EXPECT_EQ(none->RowCount(), 0u);
  EXPECT_EQ(none->Fields().size(), 35u);
}

TEST_F(FirebirdWebTest, FiftyClientsAtOnceGetTheirOwnRowsWithinThePoolBounds) {
  constexpr int kClients = 50, kStatements = 200;
  std::atomic<int> wrong{0}, errors{0};
  // Sized before the threads start and never resized. Each thread writes only its own slot, so no
  // lock is needed.
  std::vector<std::string> firstProblem(kClients);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    // The number t is copied because the loop goes on changing it. The rest is taken by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      TIdHTTP http;
      auto problem = [&](const std::string& what) {
        if (firstProblem[static_cast<size_t>(t)].empty()) firstProblem[static_cast<size_t>(t)] = what;
      };
      try {
        const int own = t + 1;  // each client owns one customer's CREDITO
        // Below zero until the client's first update, at i = 3. Until then CREDITO holds the
        // seeded value and is not checked.
        double written = -1;
        for (int i = 0; i < kStatements; ++i) {
          if (i % 10 == 3) {
            // Different for each client and round, for instance 7013 for t = 7 and i = 13, so a
            // value from another client or an earlier round shows up. Whole numbers this small are
            // exact in a double, which allows the comparison with != below.
            written = t * 1000 + i;
            std::string r = Post(http, "UPDATE CLIENTES SET CREDITO = " + std::to_string(written) +
                                           " WHERE CODIGO = " + std::to_string(own));
            if (r != "OK") ++errors, problem(r);
            continue;
          }
          const bool z = i % 2 == 0;
          // Stays within 1 to kCustomers: t = 2 and i = 5 give 129 % 400 + 1 = 130.
          const int code = (t * 37 + i * 11) % kCustomers + 1;
          std::string sql = "SELECT CODIGO, NOME_RAZAO, CREDITO FROM CLIENTES WHERE CODIGO IN (" +
                            std::to_string(code) + ", " + std::to_string(own) + ") ORDER BY CODIGO";
          std::string reply = Post(http, sql, z);
          if (!z && IsErrorPage(reply)) {
            ++errors, problem(PageMessage(reply));
            continue;
          }
          TPacketPtr p = ReadXmlPacket(z ? Inflate(reply) : reply);
          for (size_t r = 0; r < p->RowCount(); ++r) {
            int c = static_cast<int>(p->Cell(r, 0).Int);
            if (Text(*p, r, 1) != gen_->Customer(c).NomeRazao) ++wrong, problem("name of " + std::to_string(c));
            // Only the client's own row is checked, since other clients may change theirs at any
            // moment. The update was answered before this request was sent, so its value must be
            // visible whichever attachment serves the SELECT.
            if (c == own && written >= 0 && p->Cell(r, 2).Float != written)
              ++wrong, problem("stale CREDITO");
          }
          // When both codes are the same, IN finds that customer once.
          if (p->RowCount() != (code == own ? 1u : 2u)) ++wrong, problem("row count");
        }
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole test program, so it is
        // counted here and the client stops.
        ++errors;
        problem(e.what());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string problems;
  for (const auto& p : firstProblem)
    if (!p.empty()) problems += p.substr(0, 200) + "\n";
  EXPECT_EQ(errors, 0) << problems;
  EXPECT_EQ(wrong, 0) << problems;
  std::string stats = Stats();
  EXPECT_LE(Stat(stats, "peak_open"), Stat(stats, "max_total")) << stats;
  // The fifty clients send the same database, user and password, so they share one key and have to
  // take turns on at most 16 attachments.
  EXPECT_LE(Stat(stats, "peak_per_key"), 16) << stats;
  // Stat gives -1 for a missing value, which would pass the upper bounds above. This one fails
  // then.
  EXPECT_GE(Stat(stats, "peak_open"), 1) << stats;
  // With the clients done, an attachment still in use would be one that was never given back.
  EXPECT_EQ(Stat(stats, "in_use"), 0) << stats;
}

TEST_F(FirebirdWebTest, ALostAttachmentIsDroppedAndTheRequestRetried) {
  // Leaves an idle attachment in the pool, which the shutdown below then breaks.
  ASSERT_EQ(Select("SELECT CODIGO FROM CLIENTES WHERE CODIGO = 5")->RowCount(), 1u);
  const long long droppedBefore = Stat(Stats(), "dropped");
  // Shut down every attachment of the web server from outside, as a server
  // restart would.
  {
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    // Deleting from this monitoring table makes Firebird close the attachments. The process id
    // limits it to those of the web server, and the last condition spares the one running the
    // statement.
    testdb::Execute(conn, "DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                              std::to_string(server_->Pid()) + " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  }
  TPacketPtr again = Select("SELECT CODIGO FROM CLIENTES WHERE CODIGO = 5");
  EXPECT_EQ(again->RowCount(), 1u);
  // Shows that the second request met a broken attachment and got its row after a retry, not
  // merely from one that had survived.
  EXPECT_GT(Stat(Stats(), "dropped"), droppedBefore);
}

TEST_F(FirebirdWebTest, TheLogNamesRequestsButNoPassword) {
  TIdHTTP http;
  Post(http, "SELECT CODIGO FROM CLIENTES WHERE CODIGO = 1");
  Post(http, "SELECT CODIGO FROM CLIENTES", false, "demo", "a-wrong-one");
  std::string log = server_->Log();
  EXPECT_NE(log.find("db=demo user=" + User() + " kind=select status=200 ok rows=1"),
            std::string::npos)
      << log.substr(0, 2000);
  // Holds only if the configured password is not also part of something the log may contain, such
  // as the user name.
  EXPECT_EQ(log.find(Password()), std::string::npos);
  EXPECT_EQ(log.find("a-wrong-one"), std::string::npos);
}

TEST_F(FirebirdWebTest, SigtermStopsTheServerCleanly) {
  // A second process with its own log, so that stopping it leaves the shared server running. It
  // has no aliases and therefore takes the full database name.
  webtest::TServerProcess other(XIR_WEBSERVER_EXE, {"--quiet"}, logPath_ + ".2");
  TIdHTTP http;
  EXPECT_EQ(http.Post(other.Url("/xir/ixirwebserver.dll/login"), {"db=" + db_->DatabaseName(), "u=" + User(),
                                              "p=" + Password()}),
            "true");
  // The login before this made the server reach the database, so the exit code covers a server
  // that has done work and not one that merely started.
  EXPECT_EQ(other.Stop(), 0);
  std::remove((logPath_ + ".2").c_str());
}

}  // namespace
}  // namespace carvina
