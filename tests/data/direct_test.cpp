// Direct mode against the test run's Firebird server: the database and
// transaction components and the query, with the settings file deciding
// the mode at each connect.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/errors.h"
#include "tests/common/fb_test_db.h"
#include "tests/data/data_test_util.h"
#include "tests/data/stub_server.h"

namespace carvina {
namespace {

using datatest::HeadlessUi;
using datatest::SettingsFile;
using datatest::SmallPacketXml;
using datatest::StubServer;
using testdb::TTestDatabase;

// What another attachment sees: committed rows only.
std::string ValueSeenFromOutside(const TTestDatabase& t, int a) {
  TIBDatabase db;
  t.Configure(db);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  db.SetDefaultTransaction(&tr);
  TIBClientDataSet cds;
  cds.SetDBConnection(&db);
  cds.SetDBTransaction(&tr);
  cds.SetCommandText("SELECT B FROM T WHERE A = " + std::to_string(a));
  cds.Open();
  std::string v = cds.IsEmpty() ? "<none>" : cds.Fields(0).AsString();
  tr.Commit();
  return v;
}

class DirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(testdb::ServerMissing());
    testDb_ = std::make_unique<TTestDatabase>("data_direct");
    testDb_->RunScript(
        "CREATE TABLE T (A INTEGER NOT NULL, B VARCHAR(20), C DOUBLE PRECISION, D DATE);"
        "INSERT INTO T VALUES (1, 'UM', 1.5, '2024-03-05');"
        "INSERT INTO T VALUES (2, 'DOIS', NULL, NULL);"
        "INSERT INTO T VALUES (3, 'SÃO JOSÉ', -0.25, '1999-12-31');");
    testDb_->Configure(db_);
    tr_.SetDefaultDatabase(&db_);
    db_.SetDefaultTransaction(&tr_);
    q_.SetName("Qry_Teste");
    q_.SetDatabase(&db_);
    q_.SetTransaction(&tr_);
  }
  void Select(const std::string& sql) {
    q_.SQL().Clear();
    q_.SQL().Add(sql);
  }

  HeadlessUi ui_;
  SettingsFile settings_;  // missing: direct mode
  std::unique_ptr<TTestDatabase> testDb_;
  TVornIBDatabase db_;
  TVornIBTransaction tr_;
  TVornIBQuery q_;
};

TEST_F(DirectTest, ConnectAttachesAndDisconnectDetaches) {
  db_.VornMultiTierProps().Active = true;  // stored on; the missing file says direct
  db_.SetConnected(true);
  EXPECT_FALSE(db_.VornMultiTierProps().Active);
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(db_.HandleIsValid());
  db_.SetConnected(false);
  EXPECT_FALSE(db_.Connected());
  EXPECT_FALSE(db_.HandleIsValid());
}

TEST_F(DirectTest, WrongPasswordAndMissingDatabaseRaiseTheServersErrors) {
  struct Case {
    const char* what;
    std::string database;
    std::string password;
  };
  testdb::TServer s = testdb::Server();
  for (const Case& c :
       {Case{"wrong password", testDb_->DatabaseName(), s.password + "x"},
        Case{"missing database", testdb::Dsn(s.dbDir + "/no_such_database.fdb"), s.password}}) {
    TVornIBDatabase db;
    db.SetDatabaseName(c.database);
    db.Params().Add("user_name=" + s.user);
    db.Params().Add("password=" + c.password);
    EXPECT_THROW(db.SetConnected(true), EIBError) << c.what;
    EXPECT_FALSE(db.Connected()) << c.what;
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(DirectTest, OpenConnectsFirstCopiesTheRowsAndEndsTheTransaction) {
  Select("SELECT A, B, C, D FROM T WHERE A >= :A ORDER BY A");
  q_.Params()[0].SetAsInteger(2);
  ASSERT_FALSE(db_.Connected());
  q_.Open();
  EXPECT_TRUE(db_.Connected());
  ASSERT_TRUE(q_.Active());
  ASSERT_EQ(q_.RecordCount(), 2);
  EXPECT_EQ(q_.FieldByName("B").AsString(), "DOIS");
  EXPECT_TRUE(q_.FieldByName("C").IsNull());
  q_.Next();
  EXPECT_EQ(q_.FieldByName("B").AsString(), "SÃO JOSÉ");
  EXPECT_DOUBLE_EQ(q_.FieldByName("C").AsFloat(), -0.25);
  EXPECT_EQ(q_.FieldByName("D").AsDateTime(), EncodeDate(1999, 12, 31));
  // The SELECT's transaction is committed and ended at once.
  EXPECT_FALSE(tr_.Active());
  EXPECT_FALSE(static_cast<TIBTransaction&>(tr_).Active());
  // A copy: read-only, and no cursor stays open on the database.
  EXPECT_THROW(q_.Edit(), EDatabaseError);
  db_.SetConnected(false);
  EXPECT_EQ(q_.RecordCount(), 2);
}

TEST_F(DirectTest, OpenWithoutATransactionOfItsOwnUsesTheDefaultOne) {
  q_.SetTransaction(nullptr);
  Select("SELECT A FROM T");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_FALSE(tr_.Active());
}

TEST_F(DirectTest, FailedOpenKeepsTheEarlierRows) {
  Select("SELECT A FROM T ORDER BY A");
  q_.Open();
  ASSERT_EQ(q_.RecordCount(), 3);
  Select("SELECT A FROM NO_SUCH_TABLE");
  EXPECT_THROW(q_.Open(), EIBError);
  EXPECT_TRUE(q_.Active());
  EXPECT_EQ(q_.RecordCount(), 3);
  // The failed statement's transaction is left to its owner.
  tr_.SetActive(false);
}

TEST_F(DirectTest, ExecSQLLeavesTheCommitToTheCaller) {
  q_.SQL().Add("UPDATE T SET B = :B WHERE A = :A");
  q_.Params()[0].SetAsString("NOVO");
  q_.Params()[1].SetAsInteger(1);
  q_.ExecSQL();
  EXPECT_TRUE(db_.Connected());  // the internal query connected it
  EXPECT_TRUE(tr_.Active());
  EXPECT_FALSE(q_.Active());
  EXPECT_EQ(ValueSeenFromOutside(*testDb_, 1), "UM");
  tr_.Commit();
  EXPECT_FALSE(tr_.Active());
  EXPECT_EQ(ValueSeenFromOutside(*testDb_, 1), "NOVO");
}

TEST_F(DirectTest, ActiveConnectsFirstAndFalseThenTrueRollsBack) {
  ASSERT_FALSE(db_.Connected());
  tr_.SetActive(true);
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(tr_.Active());

  q_.SQL().Add("UPDATE T SET B = 'PERDIDO' WHERE A = 2");
  q_.ExecSQL();
  tr_.SetActive(false);
  EXPECT_FALSE(tr_.Active());
  tr_.SetActive(true);
  EXPECT_TRUE(tr_.Active());
  tr_.Commit();
  EXPECT_EQ(ValueSeenFromOutside(*testDb_, 2), "DOIS");

  tr_.StartTransaction();
  EXPECT_TRUE(tr_.Active());
  tr_.Commit();
  EXPECT_FALSE(tr_.Active());
}

TEST_F(DirectTest, APlainDatabaseComponentIsAlwaysDirect) {
  StubServer stub;
  stub.Reply(SmallPacketXml());
  settings_.MultiTier(stub.Base());
  TIBDatabase plain;
  testDb_->Configure(plain);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&plain);
  plain.SetDefaultTransaction(&tr);
  TVornIBQuery q;
  q.SetDatabase(&plain);
  q.SetTransaction(&tr);
  q.SQL().Add("SELECT A FROM T");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.SQL().Clear();
  q.SQL().Add("UPDATE T SET B = 'X' WHERE A = 3");
  q.ExecSQL();
  tr.Rollback();
  EXPECT_TRUE(stub.Requests().empty());

  // The transaction class, on a plain database, is the platform's.
  TVornIBTransaction vt;
  vt.SetDefaultDatabase(&plain);
  vt.SetActive(true);
  EXPECT_TRUE(vt.Active());
  vt.Commit();
  EXPECT_FALSE(vt.Active());
}

TEST_F(DirectTest, ModeSwitchesAtTheNextConnectWhenTheFileChanges) {
  StubServer stub;
  stub.Reply(SmallPacketXml(2));
  Select("SELECT A AS CODIGO, B AS NOME FROM T");

  settings_.Direct();
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_TRUE(db_.HandleIsValid());

  // Changed while connected: nothing happens until the next connect.
  settings_.MultiTier(stub.Base());
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  q_.Close();
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_TRUE(stub.Requests().empty());

  db_.SetConnected(false);
  db_.SetConnected(true);  // multi-tier now; AlwaysConnected false sends nothing
  EXPECT_TRUE(db_.Connected());
  EXPECT_FALSE(db_.HandleIsValid());
  q_.Close();
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
  ASSERT_EQ(stub.Requests().size(), 1u);
  EXPECT_EQ(stub.Last().path, "/ixirwebserver.dll/sql");
  tr_.SetActive(true);
  EXPECT_FALSE(tr_.Active());

  // Disconnected, the mode stays that of the last reading: a multi-tier
  // Open does not connect, so it reads no file.
  db_.SetConnected(false);
  settings_.Direct();
  q_.Close();
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
  EXPECT_EQ(stub.Requests().size(), 2u);

  db_.SetConnected(true);
  q_.Close();
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_TRUE(db_.HandleIsValid());
  EXPECT_EQ(stub.Requests().size(), 2u);
}

TEST_F(DirectTest, AConnectThatSwitchesToMultiTierSendsTheStatementThere) {
  // Stored direct, disconnected; the file says multi-tier. The connect
  // that Open (or the transaction's Active) makes fixes the mode, and the
  // statement follows it instead of failing on a missing attachment.
  StubServer stub;
  stub.Reply(SmallPacketXml(2));
  settings_.MultiTier(stub.Base());
  Select("SELECT A AS CODIGO, B AS NOME FROM T");
  q_.Open();
  EXPECT_TRUE(db_.VornMultiTierProps().Active);
  EXPECT_EQ(q_.RecordCount(), 2);
  EXPECT_EQ(stub.Requests().size(), 1u);

  db_.SetConnected(false);
  db_.VornMultiTierProps().Active = false;
  EXPECT_NO_THROW(tr_.SetActive(true));
  EXPECT_TRUE(db_.Connected());
  EXPECT_FALSE(tr_.Active());
  EXPECT_FALSE(static_cast<TIBTransaction&>(tr_).Active());
}

}  // namespace
}  // namespace carvina
