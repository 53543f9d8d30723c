// Multi-tier mode: the login of the database component, the transaction
// standing aside, and the query through the web server (scripted replies
// where the real server never gives them, the real xir-webserver
// otherwise).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/errors.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/throws.h"
#include "tests/data/data_test_util.h"
#include "tests/data/integration.h"
#include "tests/data/stub_server.h"

namespace carvina {
namespace {

using datatest::ErrorPageWith;
using datatest::HeadlessUi;
using datatest::SettingsFile;
using datatest::SmallPacketXml;
using datatest::StubRequest;
using datatest::StubServer;

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.MultiTier(stub_.Base() + "/base");
    db_.SetDatabaseName("127.0.0.1/3050:/data/xir.fdb");
    db_.Params().Add("user_name=VENDAS");
    db_.Params().Add("password=s3nh@");
    db_.SetAlwaysConnected(true);
  }
  HeadlessUi ui_;
  StubServer stub_;
  SettingsFile settings_;
  TVornIBDatabase db_;
};

TEST_F(LoginTest, WithoutAlwaysConnectedNothingIsSentAndItCountsAsConnected) {
  db_.SetAlwaysConnected(false);
  db_.SetConnected(true);
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(db_.VornMultiTierProps().Active);
  EXPECT_TRUE(stub_.Requests().empty());
  EXPECT_FALSE(db_.HandleIsValid());
  db_.SetConnected(false);
  EXPECT_FALSE(db_.Connected());
}

TEST_F(LoginTest, TheReplyIsComparedWholeWithoutRegardToCase) {
  struct Case {
    std::string reply;
    bool connected;
    bool box;
  };
  for (const Case& c : std::vector<Case>{{"true", true, false},
                                         {"True", true, false},
                                         {"TRUE", true, false},
                                         {"false", false, true},
                                         {"FALSE", false, true},
                                         {"ok", false, false},
                                         {"true\n", false, false},
                                         {" true", false, false},
                                         {"", false, false}}) {
    ui_.Dialogs().Clear();
    stub_.Reply(c.reply);
    db_.SetConnected(true);
    EXPECT_EQ(db_.Connected(), c.connected) << c.reply;
    ASSERT_EQ(ui_.Boxes().size(), c.box ? 1u : 0u) << c.reply;
    if (c.box) {
      EXPECT_EQ(ui_.Boxes()[0].Kind, TDialogKind::RawError);
      EXPECT_EQ(ui_.Boxes()[0].Text,
                "Não foi possível conectar. Usuário/Senha inválidos\r" + c.reply);
    }
    db_.SetConnected(false);
  }
  StubRequest r = stub_.Last();
  EXPECT_EQ(r.path, "/base/ixirwebserver.dll/login");
  EXPECT_EQ(r.body, "db=127%2E0%2E0%2E1%2F3050%3A%2Fdata%2Fxir%2Efdb&u=VENDAS&p=s3nh%40&");
}

TEST_F(LoginTest, ARefusedLoginIsRepeatedWithTheFileAtTheNextConnect) {
  stub_.Reply("false");
  db_.SetConnected(true);
  EXPECT_FALSE(db_.Connected());
  stub_.Reply("true");
  settings_.MultiTier(stub_.Base() + "/other");
  db_.SetConnected(true);
  EXPECT_TRUE(db_.Connected());
  EXPECT_EQ(stub_.Last().path, "/other/ixirwebserver.dll/login");
  // Connected: a further connect reads no file and sends nothing.
  const size_t sent = stub_.Requests().size();
  db_.SetConnected(true);
  EXPECT_EQ(stub_.Requests().size(), sent);
}

// A Firebird 3 server aborts on login names of 32 bytes or more: the
// module refuses them as a wrong login, before anything goes out.
TEST_F(LoginTest, AUserNameOf32BytesIsARefusedLoginInBothModes) {
  struct Case {
    std::string user;
    bool refused;
  };
  const Case cases[] = {{std::string(31, 'A'), false},
                        {std::string(32, 'A'), true},
                        {std::string(16, '\xC9'), true},  // 32 bytes as UTF-8
                        {std::string(11, '\x80'), true},  // 11 euro signs: 33 bytes as UTF-8
                        {std::string(10, '\x80') + "A", false},  // 31
                        {std::string(40, 'B'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Direct mode, towards a port where nothing listens: an attempt to
    // attach would fail with a network error instead.
    settings_.Direct();
    TVornIBDatabase direct;
    direct.SetDatabaseName("127.0.0.1/" + std::to_string(nettest::ClosedPort()) + ":/data/xir.fdb");
    direct.Params().Add("user_name=" + c.user);
    direct.Params().Add("password=x");
    try {
      direct.SetConnected(true);
      ADD_FAILURE() << "connected";
    } catch (const EIBError& e) {
      EXPECT_EQ(e.IBErrorCode() == 335544472, c.refused) << e.Message();
    }
    EXPECT_FALSE(direct.Connected());

    // Multi-tier mode: the refusal the web server would give, unasked.
    settings_.MultiTier(stub_.Base() + "/base");
    ui_.Dialogs().Clear();
    stub_.Reply("true");
    const size_t sent = stub_.Requests().size();
    TVornIBDatabase remote;
    remote.SetDatabaseName("127.0.0.1/3050:/data/xir.fdb");
    remote.Params().Add("user_name=" + c.user);
    remote.Params().Add("password=x");
    remote.SetAlwaysConnected(true);
    remote.SetConnected(true);
    EXPECT_EQ(remote.Connected(), !c.refused);
    EXPECT_EQ(stub_.Requests().size(), sent + (c.refused ? 0 : 1));
    if (c.refused) {
      ASSERT_EQ(ui_.Boxes().size(), 1u);
      EXPECT_EQ(ui_.Boxes()[0].Text, "Não foi possível conectar. Usuário/Senha inválidos\rfalse");
    }
  }
}

TEST_F(LoginTest, HttpErrorAndRefusedConnectionRaiseOutOfTheConnect) {
  stub_.Reply("oops", 500);
  EXPECT_THROW(db_.SetConnected(true), EIdHTTPProtocolException);
  EXPECT_FALSE(db_.Connected());
  settings_.MultiTier("http://127.0.0.1:" + std::to_string(nettest::ClosedPort()));
  EXPECT_THROW(db_.SetConnected(true), EIdException);
  EXPECT_FALSE(db_.Connected());
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(LoginTest, LoginGoesStraightToTheServerWhileStatementsUseTheProxy) {
  nettest::ForwardingProxy proxy;
  settings_.MultiTier(stub_.Base(), "ProxyEnabled=1\r\nProxyHost=127.0.0.1\r\nProxyPorta=" +
                                        std::to_string(proxy.Port()) + "\r\n");
  stub_.Reply("true");
  db_.SetConnected(true);
  EXPECT_TRUE(db_.Connected());
  EXPECT_TRUE(db_.VornMultiTierProps().UseProxy);
  EXPECT_TRUE(proxy.Requests().empty());
  ASSERT_EQ(stub_.Requests().size(), 1u);

  TVornIBQuery q;
  q.SetDatabase(&db_);
  q.SQL().Add("SELECT * FROM T");
  stub_.Reply(SmallPacketXml());
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_NE(proxy.Requests()[0].RequestLine.find("/ixirwebserver.dll/sql"), std::string::npos);
}

TEST_F(LoginTest, TransactionsStandAside) {
  db_.SetAlwaysConnected(false);
  db_.SetConnected(true);
  TVornIBTransaction tr;
  tr.SetDefaultDatabase(&db_);
  tr.SetActive(true);
  EXPECT_FALSE(tr.Active());
  EXPECT_FALSE(static_cast<TIBTransaction&>(tr).Active());
  EXPECT_NO_THROW(tr.StartTransaction());
  EXPECT_FALSE(tr.Active());
  EXPECT_NO_THROW(tr.Commit());
  tr.SetActive(false);
  EXPECT_FALSE(tr.Active());
  EXPECT_TRUE(stub_.Requests().empty());
}

class RemoteQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.MultiTier(stub_.Base() + "/cgi",
                        "ProxyHost=ph\r\nProxyPorta=1\r\nProxyUsuario=pu\r\nProxySenha=pp\r\n");
    db_.SetDatabaseName("xir");
    db_.Params().Add("user_name=VENDAS");
    db_.Params().Add("password=pw");
    db_.VornMultiTierProps().WebServer = "xir.exe";
    db_.VornMultiTierProps().AltWebServer = "alt.exe";
    db_.SetConnected(true);
    q_.SetName("Qry_Clientes");
    q_.SetDatabase(&db_);
    q_.SetTransaction(&tr_);
    tr_.SetDefaultDatabase(&db_);
  }
  HeadlessUi ui_;
  StubServer stub_;
  SettingsFile settings_;
  TVornIBDatabase db_;
  TVornIBTransaction tr_;
  TVornIBQuery q_;
};

TEST_F(RemoteQueryTest, RunRemoteCopiesTheDatabasesSettings) {
  stub_.Reply(SmallPacketXml());
  q_.SQL().Add("SELECT * FROM T WHERE A = :A");
  q_.Params()[0].SetAsInteger(3);
  q_.Open();
  EXPECT_TRUE(q_.Active());
  EXPECT_EQ(q_.URL(), stub_.Base() + "/cgi");
  EXPECT_EQ(q_.DataBaseName(), "xir");
  EXPECT_EQ(q_.WebServer(), "xir.exe");
  EXPECT_EQ(q_.AltWebServer(), "alt.exe");
  EXPECT_EQ(q_.User(), "VENDAS");
  EXPECT_EQ(q_.Password(), "pw");
  EXPECT_EQ(q_.ProxyHost(), "ph");
  EXPECT_EQ(q_.ProxyPort(), 1);
  EXPECT_EQ(q_.ProxyUser(), "pu");
  EXPECT_EQ(q_.ProxyPass(), "pp");
  EXPECT_FALSE(q_.UseProxy());
  EXPECT_FALSE(q_.Compressed());
  EXPECT_EQ(stub_.Last().path, "/cgi/xir.exe/sql");
  EXPECT_EQ(stub_.Last().body, "z=false&db=xir&u=VENDAS&p=pw&q=SELECT+%2A+FROM+T+WHERE+A+%3D+3++&");

  // Compressed and ShowWait come along too.
  db_.VornMultiTierProps().Compressed = true;
  db_.VornMultiTierProps().ShowWait = true;
  stub_.Reply(datatest::Deflate(SmallPacketXml(4)));
  q_.Open();  // open already: Open runs the statement anew
  EXPECT_EQ(q_.RecordCount(), 4);
  EXPECT_TRUE(q_.Compressed());
  EXPECT_EQ(ui_.WaitWindows().size(), 1u);
}

TEST_F(RemoteQueryTest, ExecSQLSendsTheStatementAndLeavesTheQueryClosed) {
  stub_.Reply("OK");
  q_.SQL().Add("UPDATE CLIENTES SET COD_VENDEDOR =:XCOD_VENDEDOR WHERE (UF =:XUF)");
  q_.Params()[0].SetAsInteger(7);
  q_.Params()[1].SetAsString("SP");
  q_.ExecSQL();
  EXPECT_FALSE(q_.Active());
  EXPECT_FALSE(tr_.Active());
  EXPECT_EQ(stub_.Requests().size(), 1u);
}

TEST_F(RemoteQueryTest, ASelectAnsweredWithAnErrorPageShowsItThenRaisesTheMissingProvider) {
  stub_.Reply(ErrorPageWith("Table unknown"));
  q_.SQL().Add("SELECT * FROM CLIENTEZ");
  EXPECT_THROW_MSG(q_.Open(), "EDatabaseError", "Qry_Clientes: Provedor de dados ou base de dados perdidos");
  EXPECT_FALSE(q_.Active());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].Text, "Table unknown");
}

TEST(RemoteQuery, WithoutADatabaseTheQuerysOwnSettingsAreUsed) {
  HeadlessUi ui;
  StubServer stub;
  stub.Reply(SmallPacketXml());
  TVornIBQuery q;
  q.SetURL(stub.Base());
  q.SetDataBaseName("own");
  q.SQL().Add("SELECT 1 FROM RDB$DATABASE");
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(stub.Last().body.substr(0, 15), "z=false&db=own&");
}

// ---- Against the real web server ---------------------------------------

class RealServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(datatest::RealPartsMissing());
    testDb_ = std::make_unique<testdb::TTestDatabase>(
        std::string("data_mt_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testDb_->RunScript(
        "CREATE TABLE T (A INTEGER NOT NULL, B VARCHAR(20));"
        "INSERT INTO T VALUES (1, 'UM');");
    web_ = std::make_unique<datatest::WebServerProcess>();
    settings_.MultiTier(web_->Url());
    testDb_->Configure(db_);
    db_.SetAlwaysConnected(true);
    q_.SetName("Qry_Teste");
    q_.SetDatabase(&db_);
  }
  HeadlessUi ui_;
  SettingsFile settings_;
  std::unique_ptr<testdb::TTestDatabase> testDb_;
  std::unique_ptr<datatest::WebServerProcess> web_;  // goes before the database is dropped
  TVornIBDatabase db_;
  TVornIBQuery q_;
};

TEST_F(RealServerTest, LoginAcceptedAndRefusedByTheServer) {
  db_.SetConnected(true);
  EXPECT_TRUE(db_.Connected());
  EXPECT_FALSE(db_.HandleIsValid());
  db_.SetConnected(false);

  db_.Params().Clear();
  db_.Params().Add("user_name=" + testdb::Server().user);
  db_.Params().Add("password=wrong");
  db_.SetConnected(true);
  EXPECT_FALSE(db_.Connected());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].Text, "Não foi possível conectar. Usuário/Senha inválidos\rfalse");
}

TEST_F(RealServerTest, ExecSQLIsRunAndCommittedByTheServer) {
  db_.SetConnected(true);
  q_.SQL().Add("UPDATE T SET B = :B WHERE A = :A");
  q_.Params()[0].SetAsString("O'BRIEN");
  q_.Params()[1].SetAsInteger(1);
  q_.ExecSQL();
  EXPECT_FALSE(q_.Active());
  EXPECT_TRUE(ui_.Boxes().empty());

  q_.SQL().Clear();
  q_.SQL().Add("SELECT B FROM T WHERE A = 1");
  q_.Open();
  ASSERT_TRUE(q_.Active());
  EXPECT_EQ(q_.Fields(0).AsString(), "O'BRIEN");
}

TEST_F(RealServerTest, AFailingSelectShowsTheServersMessageThenRaises) {
  db_.SetConnected(true);
  q_.SQL().Add("SELECT * FROM CLIENTEZ");
  EXPECT_THROW(q_.Open(), EDatabaseError);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_NE(ui_.Boxes()[0].Text.find("CLIENTEZ"), std::string::npos) << ui_.Boxes()[0].Text;
  EXPECT_EQ(ui_.Boxes()[0].Text.find("<"), std::string::npos) << ui_.Boxes()[0].Text;
}

TEST_F(RealServerTest, AFailingUpdateShowsTheServersMessageAndDoesNotRaise) {
  db_.SetConnected(true);
  q_.SQL().Add("UPDATE T SET A = NULL");
  EXPECT_NO_THROW(q_.ExecSQL());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_NE(ui_.Boxes()[0].Text.find("A"), std::string::npos);
}

}  // namespace
}  // namespace carvina
