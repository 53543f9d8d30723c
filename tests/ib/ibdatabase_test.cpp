// The database and transaction components against the test server.
#include "platform/ib/ibdatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ib/fb_handles.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

using testdb::TTestDatabase;

// Counts rows with a raw statement, independent of the classes under test.
int CountRows(TIBDatabase& db, const std::string& table) {
  const TFbApi& api = FbApi();
  TFbStatus st;
  isc_tr_handle tr = 0;
  api.startTransaction(st.v, &tr, 1, db.Handle(), 0, nullptr);
  CheckStatus(st);
  TFbStatementHandle stmt;
  api.dsqlAllocateStatement(st.v, db.Handle(), stmt.Ptr());
  CheckStatus(st);
  TXSQLDAPtr out = AllocXSQLDA(1);
  std::string sql = "SELECT COUNT(*) FROM " + table;
  api.dsqlPrepare(st.v, &tr, stmt.Ptr(), 0, sql.c_str(), 3, out.get());
  CheckStatus(st);
  ISC_INT64 n = 0;
  short ind = 0;
  out->sqlvar[0].sqltype = SQL_INT64 | 1;
  out->sqlvar[0].sqlscale = 0;
  out->sqlvar[0].sqldata = reinterpret_cast<char*>(&n);
  out->sqlvar[0].sqlind = &ind;
  api.dsqlExecute(st.v, &tr, stmt.Ptr(), 3, nullptr);
  CheckStatus(st);
  api.dsqlFetch(st.v, stmt.Ptr(), 3, out.get());
  CheckStatus(st);
  stmt.Release();
  api.commitTransaction(st.v, &tr);
  CheckStatus(st);
  return static_cast<int>(n);
}

void Exec(TIBTransaction& tr, const std::string& sql) {
  TFbStatus st;
  FbApi().dsqlExecuteImmediate(st.v, tr.DefaultDatabase()->Handle(), tr.Handle(), 0,
                               sql.c_str(), 3, nullptr);
  CheckStatus(st);
}

class IBDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    testDb_ = std::make_unique<TTestDatabase>("ibdatabase");
    testDb_->RunScript("CREATE TABLE T (A INTEGER)");
  }
  std::unique_ptr<TTestDatabase> testDb_;
};

TEST_F(IBDatabaseTest, ConnectedRunsEventsAndOperationsInOrder) {
  std::vector<std::string> log;
  TIBDatabase db;
  testDb_->Configure(db);
  db.BeforeConnect = [&](TIBDatabase& d) { log.push_back(d.Connected() ? "before+" : "before-"); };
  db.AfterConnect = [&](TIBDatabase& d) { log.push_back(d.Connected() ? "after+" : "after-"); };
  db.BeforeDisconnect = [&](TIBDatabase& d) { log.push_back(d.Connected() ? "bdis+" : "bdis-"); };
  db.AfterDisconnect = [&](TIBDatabase& d) { log.push_back(d.Connected() ? "adis+" : "adis-"); };

  db.SetConnected(false);  // equal to the state: nothing
  EXPECT_TRUE(log.empty());
  db.SetConnected(true);
  EXPECT_TRUE(db.Connected());
  db.SetConnected(true);
  db.SetConnected(false);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(log, (std::vector<std::string>{"before-", "after+", "bdis+", "adis-"}));
}

// A subclass replacing the three operations is what the Connected writer
// calls; the writer itself is not virtual.
class TCountingDatabase : public TIBDatabase {
 public:
  int connects = 0, disconnects = 0;
  bool flag = false;

 protected:
  void DoConnect() override { ++connects; flag = true; }
  void DoDisconnect() override { ++disconnects; flag = false; }
  bool GetConnected() const override { return flag; }
};

TEST(IBDatabaseVirtuals, SubclassOperationsDecideConnected) {
  TCountingDatabase db;
  db.SetConnected(true);
  db.SetConnected(true);
  EXPECT_TRUE(db.Connected());
  EXPECT_FALSE(db.HandleIsValid());
  db.SetConnected(false);
  db.SetConnected(false);
  EXPECT_EQ(db.connects, 1);
  EXPECT_EQ(db.disconnects, 1);
}

TEST_F(IBDatabaseTest, CommitKeepsRollbackDiscards) {
  TIBDatabase db;
  testDb_->Configure(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  EXPECT_EQ(db.DefaultTransaction(), &tr);
  db.SetConnected(true);

  tr.StartTransaction();
  EXPECT_TRUE(tr.InTransaction());
  EXPECT_THROW(tr.StartTransaction(), EIBClientError);
  Exec(tr, "INSERT INTO T VALUES (1)");
  tr.Commit();
  EXPECT_FALSE(tr.Active());
  EXPECT_THROW(tr.Commit(), EIBClientError);

  tr.SetActive(true);
  Exec(tr, "INSERT INTO T VALUES (2)");
  tr.Rollback();
  EXPECT_EQ(CountRows(db, "T"), 1);
}

TEST_F(IBDatabaseTest, ActiveFalseThenTrueRollsBackAndStartsAnew) {
  TIBDatabase db;
  testDb_->Configure(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  db.SetConnected(true);
  tr.SetActive(true);
  Exec(tr, "INSERT INTO T VALUES (1)");
  tr.SetActive(true);  // already open: the same transaction goes on
  Exec(tr, "INSERT INTO T VALUES (2)");
  tr.SetActive(false);
  EXPECT_FALSE(tr.Active());
  tr.SetActive(true);
  EXPECT_TRUE(tr.Active());
  Exec(tr, "INSERT INTO T VALUES (3)");
  tr.Commit();
  EXPECT_EQ(CountRows(db, "T"), 1);
}

TEST_F(IBDatabaseTest, DisconnectRollsBackOpenTransaction) {
  TIBDatabase db;
  testDb_->Configure(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  db.SetConnected(true);
  tr.StartTransaction();
  Exec(tr, "INSERT INTO T VALUES (1)");
  db.SetConnected(false);
  EXPECT_FALSE(tr.InTransaction());
  db.SetConnected(true);
  EXPECT_EQ(CountRows(db, "T"), 0);
}

TEST_F(IBDatabaseTest, StartNeedsAConnectedDatabase) {
  TIBTransaction orphan;
  EXPECT_THROW(orphan.StartTransaction(), EIBClientError);
  TIBDatabase db;
  testDb_->Configure(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  EXPECT_THROW(tr.StartTransaction(), EIBClientError);
  EXPECT_THROW(tr.SetActive(true), EIBClientError);
}

TEST_F(IBDatabaseTest, FreedDatabaseDetachesTransactions) {
  TIBTransaction tr;
  {
    TIBDatabase db;
    testDb_->Configure(db);
    tr.SetDefaultDatabase(&db);
    db.SetConnected(true);
    tr.StartTransaction();
  }
  EXPECT_EQ(tr.DefaultDatabase(), nullptr);
  EXPECT_FALSE(tr.InTransaction());
}

// The server's own message for each way a connect fails.
struct ConnectFailure {
  const char* what;
  std::string (*dsn)(const TTestDatabase&);
  bool wrongPassword;
  const char* expectedText;
};

void PrintTo(const ConnectFailure& c, std::ostream* os) { *os << c.what; }

std::string SameDatabase(const TTestDatabase& t) { return t.DatabaseName(); }
std::string MissingFile(const TTestDatabase& t) { return t.DatabaseName() + ".missing"; }
std::string NoServer(const TTestDatabase& t) {
  // Port 1 on loopback: nothing listens there.
  return testdb::Server().host + "/1:" + t.Path();
}

class ConnectFailureTest : public IBDatabaseTest,
                           public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, RaisesTheServerMessage) {
  const ConnectFailure& c = GetParam();
  TIBDatabase db;
  testDb_->Configure(db);
  db.SetDatabaseName(c.dsn(*testDb_));
  if (c.wrongPassword) {
    db.Params().Clear();
    db.Params().Add("user_name=" + testdb::Server().user);
    db.Params().Add("password=not-the-password");
  }
  auto e = testutil::Thrown<EIBInterBaseError>([&] { db.SetConnected(true); });
  ASSERT_TRUE(e) << c.what;
  EXPECT_EQ(e->ClassName(), "EIBInterBaseError");
  EXPECT_NE(e->Message().find(c.expectedText), std::string::npos) << e->Message();
  EXPECT_NE(e->IBErrorCode(), 0);
  EXPECT_NE(e->SQLCode(), 0);
  EXPECT_FALSE(db.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ConnectFailureTest,
    ::testing::Values(
        ConnectFailure{"wrong password", SameDatabase, true, "user name and password are not defined"},
        ConnectFailure{"missing database", MissingFile, false, "I/O error during \"open\""},
        ConnectFailure{"refused connection", NoServer, false, "Unable to complete network request"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(IBDatabaseTest, LostAttachmentIsDetectedAndReconnects) {
  TIBDatabase victim;
  testDb_->Configure(victim);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&victim);
  victim.SetConnected(true);
  tr.StartTransaction();

  // Another attachment of the same user ends the victim's on the server.
  TIBDatabase killer;
  testDb_->Configure(killer);
  TIBTransaction ktr;
  ktr.SetDefaultDatabase(&killer);
  killer.SetConnected(true);
  ktr.StartTransaction();
  Exec(ktr, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  ktr.Commit();

  auto lost = testutil::Thrown<EIBError>([&] { Exec(tr, "INSERT INTO T VALUES (1)"); });
  ASSERT_TRUE(lost) << "the attachment still works";
  EXPECT_TRUE(IsConnectionLost(*lost)) << lost->IBErrorCode() << " " << lost->Message();
  victim.ForceClose();
  EXPECT_FALSE(victim.Connected());
  EXPECT_FALSE(tr.InTransaction());
  victim.SetConnected(true);
  tr.StartTransaction();
  Exec(tr, "INSERT INTO T VALUES (1)");
  tr.Commit();
  EXPECT_EQ(CountRows(victim, "T"), 1);
}

// The client search passes over a library that lacks a function the
// module calls (zlib here: a real library with none of them) as it passes
// over one that is not there, and the error names each one and why.
TEST(FbClientSearch, ALibraryLackingAFunctionIsPassedOver) {
  const TFbApi& api = LoadFbClientFrom({"libz.so.1", "libfbclient.so.2"});
  EXPECT_NE(api.attachDatabase, nullptr);
  EXPECT_NE(api.interpret, nullptr);
  try {
    LoadFbClientFrom({"libz.so.1", "/nao/existe/libfbclient.so"});
    ADD_FAILURE() << "no error";
  } catch (const EIBClientError& e) {
    const std::string& m = e.Message();
    EXPECT_EQ(m.rfind("Não foi possível carregar a biblioteca cliente do Firebird (procurada: libz.so.1, "
                      "/nao/existe/libfbclient.so). libz.so.1: não tem a função isc_attach_database. "
                      "/nao/existe/libfbclient.so: ",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find("No such file"), std::string::npos) << m;  // what the loader said
  }
}

TEST(IsConnectionLost, TellsDeadAttachmentsFromOtherErrors) {
  EXPECT_TRUE(IsConnectionLost(EIBInterBaseError("x", -902, isc_network_error)));
  EXPECT_TRUE(IsConnectionLost(EIBInterBaseError("x", -902, isc_att_shutdown)));
  EXPECT_TRUE(IsConnectionLost(EIBInterBaseError("x", -902, isc_lost_db_connection)));
  EXPECT_FALSE(IsConnectionLost(EIBInterBaseError("x", -902, isc_login)));
  EXPECT_FALSE(IsConnectionLost(EIBInterBaseError("x", -204, isc_dsql_relation_err)));
  EXPECT_FALSE(IsConnectionLost(EIBClientError("x")));
}

}  // namespace
}  // namespace carvina
