#include "tools/webserver/service.h"

#include <gtest/gtest.h>

#include "platform/db/packet_xml.h"
#include "platform/net/http_client.h"
#include "tests/webserver/fake_backend.h"
#include "tests/webserver/test_util.h"

namespace carvina {
namespace {

using webtest::Inflate;
using webtest::IsErrorPage;
using webtest::PageMessage;

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : service_(factory_, Options()) {}
  static TServerOptions Options() {
    TServerOptions o;
    o.Aliases["base"] = "base";
    o.Aliases["demo"] = "127.0.0.1/3050:/srv/demo.fdb";
    return o;
  }
  TReply Sql(const std::string& z, const std::string& q, const std::string& password = "secret") {
    TRequestInfo info;
    return service_.Sql(EncodeFormBody({"z=" + z, "db=base", "u=ANA", "p=" + password, "q=" + q}),
                        info);
  }

  webtest::TFakeFactory factory_;
  TXirService service_;
};

TEST_F(ServiceTest, LoginSaysTrueOrFalse) {
  TRequestInfo info;
  TReply ok = service_.Login(EncodeFormBody({"db=base", "u=ANA", "p=secret"}), info);
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, "true");
  EXPECT_EQ(info.Kind, "login");
  TReply no = service_.Login(EncodeFormBody({"db=base", "u=ANA", "p=wrong"}), info);
  EXPECT_EQ(no.Status, 200);
  EXPECT_EQ(no.Body, "false");
  EXPECT_EQ(info.Outcome, "refused");
}

TEST_F(ServiceTest, LoginAsksTheDatabaseEveryTime) {
  TRequestInfo info;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(service_.Login(EncodeFormBody({"db=base", "u=ANA", "p=secret"}), info).Body, "true");
  EXPECT_EQ(factory_.state.attaches, 3);
  // Changed on the database: the next login hears it, the pooled
  // attachment notwithstanding.
  factory_.state.password = "new";
  EXPECT_EQ(service_.Login(EncodeFormBody({"db=base", "u=ANA", "p=secret"}), info).Body, "false");
}

// Takes a streamed reply as the server's HTTP side would.
class TCollectSink : public TReplySink {
 public:
  bool CanStream() const override { return true; }
  void Begin(const std::string& contentType) override {
    ++begun;
    type = contentType;
  }
  void Write(std::string_view bytes) override {
    ++writes;
    body.append(bytes);
  }
  int begun = 0, writes = 0;
  std::string type, body;
};

// The rows go out in batches as they come; spliced together they must be
// the very bytes of the packet written whole, and deflated one zlib stream.
TEST_F(ServiceTest, AStreamedReplyIsByteForByteTheWholePacket) {
  const std::string whole = Sql("false", "SELECT 100000").Body;
  ASSERT_EQ(ReadXmlPacket(whole)->RowCount(), 100000u);
  for (bool z : {false, true}) {
    SCOPED_TRACE(z ? "compressed" : "plain");
    TPreparedRequest r = service_.Prepare(
        false, EncodeFormBody({z ? "z=true" : "z=false", "db=base", "u=ANA", "p=secret", "q=SELECT 100000"}));
    TCollectSink sink;
    TReply reply = service_.Run(r, nullptr, &sink);
    EXPECT_TRUE(reply.Streamed);
    EXPECT_TRUE(reply.Body.empty());
    EXPECT_EQ(sink.begun, 1);
    EXPECT_GT(sink.writes, 1);
    EXPECT_EQ(sink.type, z ? "application/octet-stream" : "text/xml");
    EXPECT_EQ(z ? Inflate(sink.body) : sink.body, whole);
    EXPECT_EQ(r.Info.Rows, 100000);
  }
  // A small result is not streamed: it goes whole, with its length.
  TPreparedRequest small =
      service_.Prepare(false, EncodeFormBody({"z=false", "db=base", "u=ANA", "p=secret", "q=SELECT 300"}));
  TCollectSink sink;
  TReply reply = service_.Run(small, nullptr, &sink);
  EXPECT_FALSE(reply.Streamed);
  EXPECT_EQ(sink.begun, 0);
  EXPECT_EQ(ReadXmlPacket(reply.Body)->RowCount(), 300u);
}

TEST_F(ServiceTest, SelectGivesThePacketPlainOrDeflated) {
  TReply plain = Sql("false", "SELECT 3");
  ASSERT_EQ(plain.Status, 200);
  TReply packed = Sql("true", "SELECT 3");
  ASSERT_EQ(packed.Status, 200);
  EXPECT_EQ(Inflate(packed.Body), plain.Body);
  EXPECT_LT(packed.Body.size(), plain.Body.size());

  TPacketPtr p = ReadXmlPacket(plain.Body);
  ASSERT_EQ(p->RowCount(), 3u);
  ASSERT_EQ(p->Fields().size(), 3u);
  EXPECT_EQ(p->Fields()[1].Name, "TXT");
  EXPECT_EQ(p->Cell(2, 0).Int, 2);
  EXPECT_EQ(p->Cell(1, 1).Bytes, "base|ANA|secret");
  EXPECT_EQ(p->Cell(0, 2).Float, 45000);
}

TEST_F(ServiceTest, OtherStatementsAreExecutedAndGiveOK) {
  TReply r = Sql("false", "UPDATE CLIENTES SET ROTA = 'A'");
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "OK");
  // z=true on a statement that is no SELECT: still executed, still "OK".
  EXPECT_EQ(Sql("true", "select\tx").Body, "OK");
  ASSERT_EQ(factory_.state.executed.size(), 2u);
  EXPECT_EQ(factory_.state.executed[0], "UPDATE CLIENTES SET ROTA = 'A'");
}

TEST_F(ServiceTest, DatabaseErrorsAndRefusedLoginsGiveTheErrorPage) {
  for (const char* z : {"false", "true"}) {
    TReply sel = Sql(z, "SELECT fail");
    EXPECT_EQ(sel.Status, 200);
    EXPECT_EQ(PageMessage(sel.Body), "Dynamic SQL Error <a & b> \"x\"");
  }
  TReply exec = Sql("false", "DELETE fail");
  EXPECT_EQ(PageMessage(exec.Body), "violation of PRIMARY or UNIQUE KEY <PK>");

  TReply refused = Sql("false", "SELECT 1", "wrong");
  EXPECT_EQ(refused.Status, 200);
  EXPECT_TRUE(IsErrorPage(refused.Body));
  EXPECT_NE(PageMessage(refused.Body).find("password"), std::string::npos);
  EXPECT_EQ(factory_.state.executes, 0);
}

TEST_F(ServiceTest, BadRequestsGive400) {
  const std::string cases[] = {
      EncodeFormBody({"db=base", "u=ANA", "p=secret", "q=SELECT 1"}),           // no z
      EncodeFormBody({"z=false", "u=ANA", "p=secret", "q=SELECT 1"}),           // no db
      EncodeFormBody({"z=false", "db=base", "p=secret", "q=SELECT 1"}),         // no u
      EncodeFormBody({"z=false", "db=base", "u=ANA", "q=SELECT 1"}),            // no p
      EncodeFormBody({"z=false", "db=base", "u=ANA", "p=secret"}),              // no q
      EncodeFormBody({"z=maybe", "db=base", "u=ANA", "p=secret", "q=SELECT 1"}),
      "z=false&db=base&u=ANA&p=secret&q=SELECT%2",
      "z=false&db=base&db=base&u=ANA&p=secret&q=SELECT+1",
      "z=false&db=base&u=ANA&p&q=SELECT+1",
      "",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    TRequestInfo info;
    TReply r = service_.Sql(body, info);
    EXPECT_EQ(r.Status, 400);
    EXPECT_FALSE(IsErrorPage(r.Body));
    EXPECT_EQ(info.Outcome, "bad");
  }
  TRequestInfo info;
  EXPECT_EQ(service_.Login("db=base&u=ANA", info).Status, 400);
  EXPECT_EQ(factory_.state.attaches, 0);
}

TEST_F(ServiceTest, AnAliasNamesTheDatabase) {
  TRequestInfo info;
  TReply r = service_.Sql(
      EncodeFormBody({"z=false", "db=demo", "u=ANA", "p=secret", "q=SELECT 1"}), info);
  EXPECT_EQ(ReadXmlPacket(r.Body)->Cell(0, 1).Bytes, "127.0.0.1/3050:/srv/demo.fdb|ANA|secret");
  EXPECT_EQ(info.Database, "demo");  // the log shows the name the client used
}

TEST_F(ServiceTest, RefusesBeforeTheDatabaseHearsOfIt) {
  struct Case {
    const char* label;
    std::vector<std::string> fields;
    int status;
    const char* message;  // of the error page; nullptr: no page
  };
  const std::string name31(31, 'A'), name32(32, 'A');
  const Case cases[] = {
      {"NUL in q", {"z=false", "db=base", "u=ANA", "p=secret", std::string("q=UPDATE T SET V=1\0 WHERE ID=2", 31)}, 400, nullptr},
      {"NUL in p", {"z=false", "db=base", "u=ANA", std::string("p=secret\0x", 10), "q=SELECT 1"}, 400, nullptr},
      {"user of 32 bytes", {"z=false", "db=base", "u=" + name32, "p=secret", "q=SELECT 1"}, 200, "The user name is longer than 31 bytes"},
      {"accented user, 32 bytes in UTF-8", {"z=false", "db=base", "u=" + std::string(16, '\xC1'), "p=secret", "q=SELECT 1"}, 200, "The user name is longer than 31 bytes"},
      {"not an alias", {"z=false", "db=/srv/other.fdb", "u=ANA", "p=secret", "q=SELECT 1"}, 200, "Unknown database: this web server serves only its named databases"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TRequestInfo info;
    TReply r = service_.Sql(EncodeFormBody(c.fields), info);
    EXPECT_EQ(r.Status, c.status);
    if (c.message) EXPECT_EQ(PageMessage(r.Body), c.message);
    else EXPECT_FALSE(IsErrorPage(r.Body));
  }
  TRequestInfo info;
  EXPECT_EQ(service_.Login(EncodeFormBody({"db=base", "u=" + name32, "p=secret"}), info).Body, "false");
  EXPECT_EQ(info.Outcome, "refused");
  EXPECT_EQ(factory_.state.attaches, 0);
  EXPECT_EQ(factory_.state.executes, 0);
  // 31 bytes still reach the database.
  EXPECT_EQ(service_.Login(EncodeFormBody({"db=base", "u=" + name31, "p=secret"}), info).Body, "true");
}

TEST_F(ServiceTest, ALostAttachmentIsDroppedAndTriedOnceMore) {
  Sql("false", "SELECT 1");  // leaves an idle attachment
  factory_.state.loseNext = 1;
  TReply again = Sql("false", "SELECT 2");
  EXPECT_EQ(ReadXmlPacket(again.Body)->RowCount(), 2u);
  EXPECT_EQ(service_.PoolStats().Dropped, 1u);

  factory_.state.loseNext = 2;  // lost twice: the second failure is reported
  TReply lost = Sql("false", "UPDATE X SET A = 1");
  const std::string died =
      "The database server closed the connection while it ran the statement (it may have stopped): "
      "connection lost to database";
  EXPECT_EQ(PageMessage(lost.Body), died);
  EXPECT_EQ(factory_.state.executes, 0);

  // On an attachment of its own the statement is not run again: it may be
  // what took the server down.
  factory_.state.loseNext = 1;
  TReply once = Sql("false", "UPDATE X SET A = 1");
  EXPECT_EQ(PageMessage(once.Body), died);
  EXPECT_EQ(factory_.state.executes, 0);
  EXPECT_FALSE(IsErrorPage(Sql("false", "UPDATE X SET A = 1").Body));
  EXPECT_EQ(factory_.state.executes, 1);
}

}  // namespace
}  // namespace carvina
