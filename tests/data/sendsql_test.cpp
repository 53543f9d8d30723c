// SendSQL against a scripted server: what goes on the wire, which path a
// statement takes, and every kind of reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/XIRAppDataSet.h"
#include "platform/sys/errors.h"
#include "tests/common/throws.h"
#include "tests/data/data_test_util.h"
#include "tests/data/stub_server.h"

namespace carvina {
namespace {

using datatest::Deflate;
using datatest::ErrorPageWith;
using datatest::HeadlessUi;
using datatest::SmallPacketXml;
using datatest::StubRequest;
using datatest::StubServer;

class SendSQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_.SetName("Qry_Teste");
    ds_.SetURL(stub_.Base() + "/cgi");
    ds_.SetDataBaseName("db host/3050:/x.fdb");
    ds_.SetUser("SYSDBA");
    ds_.SetPassword("p&w=1");
  }
  // The form fields of the last request, decoded only as far as to split.
  std::string Field(const std::string& name) {
    std::string body = stub_.Last().body;
    size_t p = 0;
    while (p < body.size()) {
      size_t amp = body.find('&', p);
      std::string pair = body.substr(p, amp - p);
      if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
      if (amp == std::string::npos) break;
      p = amp + 1;
    }
    return "<missing>";
  }
  void OpenOnOldRows() {
    stub_.Reply(SmallPacketXml(3));
    ds_.SendSQL("SELECT * FROM T", false);
    ASSERT_TRUE(ds_.Active());
    ASSERT_EQ(ds_.RecordCount(), 3);
  }

  HeadlessUi ui_;
  StubServer stub_;
  TXIRAppDataSet ds_;
};

TEST_F(SendSQLTest, PlainSelectPostsTheFiveFieldsAndOpensOnTheRows) {
  stub_.Reply(SmallPacketXml());
  ds_.SendSQL("SELECT * FROM T WHERE N = 'a&b'\r\n", false);
  StubRequest r = stub_.Last();
  EXPECT_EQ(r.path, "/cgi/ixirwebserver.dll/sql");
  EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body,
            "z=false&db=db+host%2F3050%3A%2Fx%2Efdb&u=SYSDBA&p=p%26w%3D1&"
            "q=SELECT+%2A+FROM+T+WHERE+N+%3D+%27a%26b%27++&");
  ASSERT_TRUE(ds_.Active());
  EXPECT_EQ(ds_.RecordCount(), 2);
  EXPECT_EQ(ds_.FieldByName("NOME").AsString(), "NOME 1 ÇÃ");
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(SendSQLTest, CompressedSelectInflatesTheReply) {
  ds_.SetCompressed(true);
  stub_.Reply(Deflate(SmallPacketXml(5)));
  ds_.SendSQL("  Select * FROM T", false);
  EXPECT_EQ(stub_.Last().body.substr(0, 7), "z=true&");
  EXPECT_EQ(Field("q"), "++Select+%2A+FROM+T");
  ASSERT_TRUE(ds_.Active());
  EXPECT_EQ(ds_.RecordCount(), 5);
}

TEST_F(SendSQLTest, PathOfEachStatementWithCompressedOn) {
  ds_.SetCompressed(true);
  struct Case {
    std::string sql;
    std::string z;
  };
  for (const Case& c : std::vector<Case>{{"SELECT\r\n* FROM T", "true"},
                                         {"select\n1", "true"},
                                         {"SELECT\t* FROM T", "false"},
                                         {"UPDATE T SET A = 1", "false"},
                                         {"(SELECT 1 FROM T)", "false"},
                                         {"/* c */ SELECT 1", "false"}}) {
    stub_.Reply(c.z == "true" ? Deflate(SmallPacketXml()) : SmallPacketXml());
    ds_.SendSQL(c.sql, false);
    EXPECT_EQ(Field("z"), c.z) << c.sql;
    // Only a SELECT reply is loaded; the plain-path replies of the others
    // are packets too, yet the dataset stays closed.
    EXPECT_EQ(ds_.Active(), c.z == "true") << c.sql;
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(SendSQLTest, OtherStatementsIgnoreTheirReplyUnlessItIsAnErrorPage) {
  OpenOnOldRows();
  stub_.Reply("OK");
  ds_.SendSQL("UPDATE T SET A = 1", false);
  EXPECT_FALSE(ds_.Active());
  EXPECT_TRUE(ui_.Boxes().empty());

  stub_.Reply(ErrorPageWith("violation of FOREIGN KEY"));
  ds_.SendSQL("DELETE FROM T", false);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].Kind, TDialogKind::RawError);
  EXPECT_EQ(ui_.Boxes()[0].Text, "violation of FOREIGN KEY");
}

TEST_F(SendSQLTest, PlainErrorPageShowsItsMessageAndLeavesTheDatasetClosed) {
  OpenOnOldRows();
  stub_.Reply(ErrorPageWith("Table unknown CLIENTEZ"));
  EXPECT_NO_THROW(ds_.SendSQL("SELECT * FROM CLIENTEZ", false));
  EXPECT_FALSE(ds_.Active());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  const TDialogRecord& box = ui_.Boxes()[0];
  EXPECT_EQ(box.Kind, TDialogKind::RawError);
  EXPECT_EQ(box.Caption, "");
  EXPECT_EQ(box.Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(box.Text, "Table unknown CLIENTEZ");

  // The opening marker alone: an empty box.
  stub_.Reply("<TITLE>XIR.Net</TITLE><p align=center><strong><font face=Arial color=#990000 "
              "size=6>no closing marker");
  ds_.SendSQL("SELECT 1", false);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_EQ(ui_.Boxes()[1].Text, "");
}

// A page of megabytes makes a box of a few KB: the message's start, then
// "…" (one byte in Windows-1252); a message at the bound is shown whole.
TEST_F(SendSQLTest, LongErrorMessagesAreCutForTheBox) {
  const size_t bound = TXIRAppDataSet::kMaxShownText;
  struct Case {
    std::string message;
    std::string shown;
  };
  const std::string big = "Erro " + std::string(3u << 20, 'x');
  for (const Case& c : {Case{std::string(bound, 'y'), std::string(bound, 'y')},
                        Case{std::string(bound + 1, 'y'), std::string(bound, 'y') + "\x85"},
                        Case{big, big.substr(0, bound) + "\x85"}}) {
    stub_.Reply(ErrorPageWith(c.message));
    ds_.SendSQL("SELECT * FROM T", false);
    ASSERT_FALSE(ui_.Boxes().empty());
    EXPECT_EQ(ui_.Boxes().back().Text, c.shown);
  }
  // The page that is no packet: both parts of the box are bounded.
  stub_.Reply("<title>XIR.Net</title><p align=center><strong><font face=Arial color=#990000 size=6>" + big +
              "</font></strong></p>");
  ds_.SendSQL("SELECT * FROM T", false);
  const std::string& text = ui_.Boxes().back().Text;
  EXPECT_LE(text.size(), 2 * bound + 4);
  EXPECT_EQ(text.substr(text.size() - 1), "\x85");
}

TEST_F(SendSQLTest, ReplyThatIsNoPacketShowsTheLoadMessageAndTheExtractedOne) {
  // A title in other letter case is no error page: the reply goes to the
  // load, which fails.
  stub_.Reply("<title>XIR.Net</title><p align=center><strong><font face=Arial color=#990000 "
              "size=6>abc</font></strong></p>");
  EXPECT_NO_THROW(ds_.SendSQL("SELECT * FROM T", false));
  EXPECT_FALSE(ds_.Active());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  const std::string& text = ui_.Boxes()[0].Text;
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text.substr(text.size() - 5), "\r\rabc");
  EXPECT_EQ(text.find("Pacote de dados"), 0u) << text;

  stub_.Reply("not a packet at all");
  ds_.SendSQL("SELECT * FROM T", false);
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  const std::string& t2 = ui_.Boxes()[1].Text;
  ASSERT_GE(t2.size(), 2u);
  EXPECT_EQ(t2.substr(t2.size() - 2), "\r\r");
  EXPECT_FALSE(ds_.Active());
}

TEST_F(SendSQLTest, EmptyPlainReplyLeavesTheDatasetClosedWithoutABox) {
  OpenOnOldRows();
  stub_.Reply("");
  ds_.SendSQL("SELECT * FROM T", false);
  EXPECT_FALSE(ds_.Active());
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(SendSQLTest, HttpErrorStatusPropagatesOnBothPathsWithTheDatasetClosed) {
  for (bool compressed : {false, true}) {
    OpenOnOldRows();
    ds_.SetCompressed(compressed);
    stub_.Reply(ErrorPageWith("boom"), 500);
    EXPECT_THROW(ds_.SendSQL("SELECT * FROM T", true), EIdHTTPProtocolException);
    EXPECT_FALSE(ds_.Active());
    ds_.SetCompressed(false);
  }
  EXPECT_TRUE(ui_.Boxes().empty());  // the error page of a failed status is not shown
  ASSERT_EQ(ui_.WaitWindows().size(), 2u);
  for (const TWaitWindowRecord& w : ui_.WaitWindows()) EXPECT_TRUE(w.Destroyed);
}

TEST_F(SendSQLTest, RefusedConnectionPropagatesTheTransportError) {
  OpenOnOldRows();
  ds_.SetURL("http://127.0.0.1:" + std::to_string(nettest::ClosedPort()));
  EXPECT_THROW(ds_.SendSQL("SELECT * FROM T", true), EIdException);
  EXPECT_FALSE(ds_.Active());
  ASSERT_EQ(ui_.WaitWindows().size(), 1u);
  EXPECT_TRUE(ui_.WaitWindows()[0].Destroyed);
}

TEST_F(SendSQLTest, CompressedPathFailuresPropagate) {
  ds_.SetCompressed(true);
  stub_.Reply(ErrorPageWith("Table unknown"));
  EXPECT_THROW_MSG(ds_.SendSQL("SELECT * FROM T", true), "EZDecompressionError", "Error");
  EXPECT_FALSE(ds_.Active());

  stub_.Reply(Deflate("inflates, but to no packet"));
  EXPECT_THROW(ds_.SendSQL("SELECT * FROM T", true), EDatabaseError);
  EXPECT_FALSE(ds_.Active());
  EXPECT_TRUE(ui_.Boxes().empty());
  ASSERT_EQ(ui_.WaitWindows().size(), 2u);
  for (const TWaitWindowRecord& w : ui_.WaitWindows()) EXPECT_TRUE(w.Destroyed);
}

TEST_F(SendSQLTest, NullParameterFailsBeforeAnythingIsSent) {
  OpenOnOldRows();
  const size_t sent = stub_.Requests().size();
  ds_.Params().CreateParam(ftString, "A", ptInput).Clear();
  EXPECT_THROW(ds_.SendSQL("SELECT * FROM T WHERE A = :A", true), EVariantError);
  EXPECT_EQ(stub_.Requests().size(), sent);
  EXPECT_TRUE(ds_.Active());  // not closed yet when the inlining fails
  EXPECT_EQ(ds_.RecordCount(), 3);
  // The wait window came first, and went with the failure.
  ASSERT_EQ(ui_.WaitWindows().size(), 1u);
  EXPECT_TRUE(ui_.WaitWindows()[0].Destroyed);
}

TEST_F(SendSQLTest, ParametersTravelWrittenIntoTheStatement) {
  ds_.Params().CreateParam(ftString, "XNOME", ptInput).SetValue(TVariant::FromString("%O'B%"));
  stub_.Reply(SmallPacketXml());
  ds_.SendSQL("SELECT * FROM T\r\nWHERE NOME LIKE :XNOME\r\n", false);
  EXPECT_EQ(Field("q"), "SELECT+%2A+FROM+T++WHERE+NOME+LIKE+%27%25O%27%27B%25%27++");
}

// Records, at each box, whether the wait window was gone already.
class BoxWatch : public TRecordingDialogs {
 public:
  explicit BoxWatch(HeadlessUi& ui) : ui_(ui) {}
  void RawError(const std::string& text) override {
    waitGone.push_back(!ui_.WaitWindows().empty() && ui_.WaitWindows().back().Destroyed);
    TRecordingDialogs::RawError(text);
  }
  std::vector<bool> waitGone;

 private:
  HeadlessUi& ui_;
};

TEST_F(SendSQLTest, WaitWindowIsGoneBeforeAnyBoxAndOnlyShownWhenAsked) {
  BoxWatch watch(ui_);
  TUiDialogs* old = SetDialogs(&watch);
  stub_.Reply(ErrorPageWith("x"));
  ds_.SendSQL("SELECT 1", true);
  stub_.Reply("no packet");
  ds_.SendSQL("SELECT 1", true);
  SetDialogs(old);
  EXPECT_EQ(watch.waitGone, (std::vector<bool>{true, true}));

  const size_t shown = ui_.WaitWindows().size();
  EXPECT_EQ(shown, 2u);
  stub_.Reply(SmallPacketXml());
  ds_.SendSQL("SELECT 1", false);
  EXPECT_EQ(ui_.WaitWindows().size(), shown);
  ds_.SendSQL("SELECT 1", true);
  ASSERT_EQ(ui_.WaitWindows().size(), shown + 1);
  const TWaitWindowRecord& w = ui_.WaitWindows().back();
  EXPECT_EQ(w.Text, "Conectando ao WebServer");
  EXPECT_TRUE(w.Destroyed);
  EXPECT_TRUE(ds_.Active());
}

TEST_F(SendSQLTest, UrlEndingInASlashIsSentAsItStands) {
  ds_.SetURL(stub_.Base() + "/cgi/");
  ds_.SetWebServer("xir.exe");
  stub_.Reply("OK");
  ds_.SendSQL("UPDATE T SET A = 1", false);
  EXPECT_EQ(stub_.Last().path, "/cgi//xir.exe/sql");
}

TEST(XIRAppDataSet, ConstructorValues) {
  TXIRAppDataSet ds;
  EXPECT_EQ(ds.WebServer(), "ixirwebserver.dll");
  EXPECT_EQ(ds.AltWebServer(), "xirwebserver.exe");
  EXPECT_FALSE(ds.Compressed());
  EXPECT_EQ(ds.URL(), "");
  EXPECT_EQ(ds.DataBaseName(), "");
  EXPECT_EQ(ds.User(), "");
  EXPECT_EQ(ds.Password(), "");
  EXPECT_EQ(ds.ProxyHost(), "");
  EXPECT_EQ(ds.ProxyPort(), 0);
  EXPECT_EQ(ds.ProxyUser(), "");
  EXPECT_EQ(ds.ProxyPass(), "");
  EXPECT_FALSE(ds.UseProxy());
  EXPECT_FALSE(ds.Active());
}

// ---- Proxy --------------------------------------------------------------

TEST(ApplyProxySettings, CopiesTheProxyOnlyWhenInUseAndCredentialsOnlyWithAUser) {
  TXIRAppDataSet ds;
  ds.SetProxyHost("proxy");
  ds.SetProxyPort(3128);
  ds.SetProxyPass("secret");
  ds.SetUseProxy(true);
  ds.ApplyProxySettings();
  const THttpProxyParams& pp = ds.IdHTTP().ProxyParams();
  EXPECT_EQ(pp.ProxyServer, "proxy");
  EXPECT_EQ(pp.ProxyPort, 3128);
  EXPECT_FALSE(pp.BasicAuthentication);
  EXPECT_EQ(pp.ProxyUsername, "");
  EXPECT_EQ(pp.ProxyPassword, "");  // no user: the password stays behind

  ds.SetProxyUser("vendas");
  ds.ApplyProxySettings();
  EXPECT_TRUE(pp.BasicAuthentication);
  EXPECT_EQ(pp.ProxyUsername, "vendas");
  EXPECT_EQ(pp.ProxyPassword, "secret");

  ds.SetUseProxy(false);
  ds.ApplyProxySettings();
  EXPECT_EQ(pp.ProxyServer, "");
  EXPECT_EQ(pp.ProxyPort, 0);
  EXPECT_FALSE(pp.BasicAuthentication);
  EXPECT_EQ(pp.ProxyUsername, "");
  EXPECT_EQ(pp.ProxyPassword, "");
}

TEST(SendSQLProxy, ThroughTheProxyWithAndWithoutCredentialsThenStraightAgain) {
  HeadlessUi ui;
  StubServer stub;
  stub.Reply(SmallPacketXml());
  // "vendas:s3nha" in base64.
  nettest::ForwardingProxy open;
  nettest::ForwardingProxy guarded{std::string("Basic dmVuZGFzOnMzbmhh")};

  TXIRAppDataSet ds;
  ds.SetURL(stub.Base());
  ds.SetProxyHost("127.0.0.1");
  ds.SetUseProxy(true);

  ds.SetProxyPort(open.Port());
  ds.SetProxyPass("s3nha");  // without a user it is not sent
  ds.SendSQL("SELECT * FROM T", false);
  EXPECT_TRUE(ds.Active());
  ASSERT_EQ(open.Requests().size(), 1u);
  EXPECT_FALSE(open.Requests()[0].Authorization.has_value());
  EXPECT_NE(open.Requests()[0].RequestLine.find(stub.Base() + "/ixirwebserver.dll/sql"),
            std::string::npos);

  ds.SetProxyPort(guarded.Port());
  ds.SetProxyUser("vendas");
  ds.SendSQL("SELECT * FROM T", false);
  EXPECT_TRUE(ds.Active());
  ASSERT_EQ(guarded.Requests().size(), 1u);
  EXPECT_EQ(guarded.Requests()[0].Authorization, std::string("Basic dmVuZGFzOnMzbmhh"));

  // A wrong password: the proxy refuses, the error propagates.
  ds.SetProxyPass("wrong");
  EXPECT_THROW(ds.SendSQL("SELECT * FROM T", false), EIdHTTPProtocolException);
  EXPECT_FALSE(ds.Active());

  const size_t direct = stub.Requests().size();
  ds.SetUseProxy(false);
  ds.SendSQL("SELECT * FROM T", false);
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(stub.Requests().size(), direct + 1);
  EXPECT_EQ(open.Requests().size(), 1u);
  EXPECT_EQ(guarded.Requests().size(), 2u);
}

}  // namespace
}  // namespace carvina
