// The server over real HTTP on loopback, with the in-memory database
// stand-in: routes, status codes, the body limit, the module's own client.
#include <httplib.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/db/packet_xml.h"
#include "platform/net/http_client.h"
#include "tests/webserver/fake_backend.h"
#include "tests/webserver/test_util.h"
#include "tools/webserver/server.h"

namespace carvina {
namespace {

using webtest::Inflate;
using webtest::PageMessage;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TServerOptions o;
    o.Port = 0;
    o.MaxBody = 4096;
    o.Threads = 4;
    server_ = std::make_unique<TXirWebServer>(factory_, o, &log_);
    port_ = server_->Bind();
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client c("127.0.0.1", port_);
    return c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
  }

  webtest::TFakeFactory factory_;
  std::ostringstream log_;  // written under the server's lock, read after Stop
  std::unique_ptr<TXirWebServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpTest, TheModulesClientGetsRowsLoginAndOK) {
  TIdHTTP http;
  EXPECT_EQ(http.Post(Url("/ixirwebserver.dll/login"), {"db=base", "u=ANA", "p=secret"}), "true");
  EXPECT_EQ(http.Post(Url("/ixirwebserver.dll/login"), {"db=base", "u=ANA", "p=nope"}), "false");

  std::string xml = http.Post(Url("/ixirwebserver.dll/sql"),
                              {"z=false", "db=base", "u=ANA", "p=secret", "q=SELECT 4"});
  EXPECT_EQ(ReadXmlPacket(xml)->RowCount(), 4u);
  TMemoryStream packed;
  http.Post(Url("/ixirwebserver.dll/sql"),
            {"z=true", "db=base", "u=ANA", "p=secret", "q=SELECT 4"}, packed);
  EXPECT_EQ(Inflate(packed.Bytes()), xml);
  EXPECT_EQ(http.Post(Url("/ixirwebserver.dll/sql"),
                      {"z=false", "db=base", "u=ANA", "p=secret", "q=UPDATE T SET A = 'x'"}),
            "OK");
  EXPECT_EQ(http.ResponseCode(), 200);
}

TEST_F(HttpTest, TheModulesProgramNamesServeBelowAnyBasePath) {
  TIdHTTP http;
  for (const char* path : {"/xirwebserver.exe/login", "/cgi-bin/ixirwebserver.dll/login",
                           "//ixirwebserver.dll/login", "/ixirwebserver.dll/login"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(http.Post(Url(path), {"db=base", "u=ANA", "p=secret"}), "true");
  }
  for (const char* path : {"/login", "/ixirwebserver.dll/other", "/ixirwebserver.dll/sql/x", "/x/login",
                           "/other.dll/sql", "/IXIRWEBSERVER.DLL/sql", "/aixirwebserver.dll/sql",
                           "/ixirwebserver.dll.bak/sql", "/health/sql"}) {
    SCOPED_TRACE(path);
    auto r = Post(path, "db=base&u=ANA&p=secret&");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
  }
}

TEST_F(HttpTest, ErrorPagesComeWithStatus200) {
  auto r = Post("/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret&q=SELECT+fail&");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(PageMessage(r->body), "Dynamic SQL Error <a & b> \"x\"");
  // Not HTML to a browser: it carries what the client sent.
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=windows-1252");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(HttpTest, MalformedMissingAndOversizedBodiesGet400) {
  const std::string big = "z=false&db=base&u=ANA&p=secret&q=" + std::string(5000, 'x') + "&";
  const std::pair<std::string, std::string> cases[] = {
      {"/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret&q=%ZZ"},
      {"/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret"},
      {"/ixirwebserver.dll/login", "db=base&u=ANA&u=BIA&p=secret"},
      {"/ixirwebserver.dll/sql", big},
      {"/ixirwebserver.dll/login", big},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(body.substr(0, 60));
    auto r = Post(path, body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  EXPECT_EQ(factory_.state.attaches, 0);
  // Still serving after all of them.
  auto ok = Post("/ixirwebserver.dll/login", "db=base&u=ANA&p=secret&");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "true");
}

TEST_F(HttpTest, StatsShowThePool) {
  Post("/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret&q=SELECT+1&");
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Get("/stats");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("\"open\":1,"), std::string::npos) << r->body;
  EXPECT_NE(r->body.find("\"idle\":1,"), std::string::npos) << r->body;
  EXPECT_NE(r->body.find("\"max_total\":64,"), std::string::npos) << r->body;
}

TEST_F(HttpTest, TheLogHasOneLinePerRequestAndNoPassword) {
  Post("/ixirwebserver.dll/login", "db=base&u=ANA&p=secret&");
  Post("/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret&q=SELECT+2&");
  Post("/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=wrongpass&q=SELECT+2&");
  Post("/ixirwebserver.dll/sql", "z=false&db=base&u=ANA&p=secret&q=%ZZ");
  server_->Stop();
  thread_.join();
  thread_ = std::thread([] {});
  std::string log = log_.str();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrongpass"), std::string::npos) << log;
  EXPECT_NE(log.find("db=base user=ANA kind=login status=200 ok"), std::string::npos) << log;
  EXPECT_NE(log.find("kind=select status=200 ok rows=2"), std::string::npos) << log;
  EXPECT_NE(log.find("kind=select status=200 refused"), std::string::npos) << log;
  EXPECT_NE(log.find("status=400 bad"), std::string::npos) << log;
}

}  // namespace
}  // namespace carvina
