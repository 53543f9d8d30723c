// The real xir-webserver as an administrator runs it: its command line,
// its signals, the health request, the paths it serves, the strictness of
// its HTTP and what its request log says. Real Firebird where a database
// answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/programs.h"
#include "tests/webserver/raw_client.h"
#include "tests/webserver/server_process.h"
#include "tests/webserver/test_util.h"
#include "tools/webserver/options.h"
#include "tools/webserver/server.h"

namespace carvina {
namespace {

using std::chrono::milliseconds;
using webtest::IsErrorPage;
using webtest::TRawClient;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The server without a database of its own: what is checked here is
// answered before any attach.
class OperationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    server_.reset();
    if (!logPath_.empty()) std::remove(logPath_.c_str());
  }
  void Start(std::vector<std::string> args = {}) {
    logPath_ = ::testing::TempDir() + "operation_" + std::to_string(getpid()) + ".log";
    server_ = std::make_unique<webtest::TServerProcess>(XIR_WEBSERVER_EXE, args, logPath_);
  }
  std::string Raw(const std::string& request) {
    TRawClient c(server_->Port());
    c.Send(request);
    return c.ReadAll(milliseconds(10000));
  }
  std::unique_ptr<webtest::TServerProcess> server_;
  std::string logPath_;
};

TEST_F(OperationTest, VersionAndHelpExitZeroAndTheHelpNamesOnlyRealOptions) {
  testprog::TRunResult version = testprog::RunProgram({XIR_WEBSERVER_EXE, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("xir-webserver ", 0), 0u) << version.output;
  testprog::TRunResult help = testprog::RunProgram({XIR_WEBSERVER_EXE, "--help"});
  EXPECT_EQ(help.status, 0);
  // Every option the help describes is one the server takes, with a
  // value of the kind the help shows.
  const std::map<std::string, std::string> values = {
      {"--listen", "127.0.0.1:0"}, {"--alias", "a=h:/x.fdb"}, {"--packet-format", "binary"},
      {"--compression-level", "6"}};
  const std::set<std::string> flags = {"--quiet", "--public-stats"};
  std::set<std::string> seen;
  std::regex option("\n  (--[a-z-]+)");
  for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end; it != end; ++it) {
    const std::string name = (*it)[1];
    seen.insert(name);
    // The certificate and its key want PEM files and each other: the TLS
    // tests start the server with real ones.
    if (name == "--help" || name == "--version" || name == "--tls-cert" || name == "--tls-key") continue;
    SCOPED_TRACE(name);
    std::vector<std::string> args{name};
    if (!flags.count(name)) args.push_back(values.count(name) ? values.at(name) : "7");
    EXPECT_NO_THROW(ParseServerOptions(args));
  }
  EXPECT_GE(seen.size(), 20u) << help.output;
  // With what each means and its default.
  EXPECT_NE(help.output.find("(default 127.0.0.1:8080)"), std::string::npos);
  EXPECT_NE(help.output.find("SIGHUP is ignored"), std::string::npos);
  testprog::TRunResult wrong = testprog::RunProgram({XIR_WEBSERVER_EXE, "--listen", "::1:80"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("xir-webserver: --listen wants an IPv6 address in brackets"), std::string::npos)
      << wrong.output;
}

TEST_F(OperationTest, SighupLeavesItServingAndSigtermStopsIt) {
  Start();
  ASSERT_EQ(::kill(server_->Pid(), SIGHUP), 0);
  std::this_thread::sleep_for(milliseconds(300));
  std::string reply = Raw("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(TRawClient::Status(reply), 200) << reply;
  EXPECT_EQ(server_->Stop(SIGTERM), 0);
}

TEST_F(OperationTest, ListensOnIPv6Loopback) {
  Start({"--listen", "[::1]:0"});
  auto get = [&](const std::string& path) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(server_->Port()));
    a.sin6_addr = in6addr_loopback;
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
  };
  const std::string reply = get("/health");
  EXPECT_EQ(TRawClient::Status(reply), 200) << reply;
  EXPECT_EQ(TRawClient::Body(reply), "ok");
  EXPECT_EQ(TRawClient::Status(get("/nothing")), 404);
  // The client's address in brackets, so that its port stands apart.
  EXPECT_NE(server_->Log().find(" [::1]:"), std::string::npos) << server_->Log();
}

// The health request touches no database: its alias points at a port that
// counts who knocks.
TEST_F(OperationTest, HealthAnswersOkWithoutADatabaseAndOtherPathsAre404) {
  Start({"--alias", "trap=127.0.0.1/1:/db/x.fdb"});
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    std::string reply = Raw(std::string(method) + " /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(TRawClient::Status(reply), 200) << reply;
    EXPECT_EQ(TRawClient::Body(reply), std::string(method) == "GET" ? "ok" : "");
  }
  for (const char* request :
       {"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "GET /health/x HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET /ixirwebserver.dll/sql HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /cgi/other.exe/sql HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(TRawClient::Status(Raw(request)), 404);
  }
  // The health checks of a supervisor do not fill the log.
  EXPECT_EQ(server_->Log().find("GET /health "), std::string::npos) << server_->Log();
  EXPECT_EQ(server_->Log().find("HEAD /health "), std::string::npos) << server_->Log();
}

TEST(LoopbackAddress, TellsLoopbackClientsFromOthers) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(IsLoopbackAddress(a)) << a;
  for (const char* a : {"10.0.0.1", "128.0.0.1", "::ffff:10.0.0.1", "::2", "fe80::1", "", "127", "1.127.0.0"})
    EXPECT_FALSE(IsLoopbackAddress(a)) << a;
}

// Heads whose body a proxy in front and this server could frame apart:
// each is refused before its body is used, and the connection closes, so
// that a request hidden in the body is never answered.
TEST_F(OperationTest, HeadsThatFrameTheirBodyTwoWaysAreRefused) {
  Start();
  const std::string hidden = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string form = "z=false&db=x&u=a&p=b&q=select+1&";
  const std::string n = std::to_string(form.size());
  auto head = [](const std::string& headers) {
    return "POST /ixirwebserver.dll/sql HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
  };
  auto chunked = [&](const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
  };
  const struct {
    const char* name;
    std::string request;
    const char* why;
  } cases[] = {
      {"two lengths", head("Content-Length: " + n + "\r\nContent-Length: 0\r\n") + form + hidden,
       "Content-Length is given twice with different values"},
      {"blank before the colon of Transfer-Encoding",
       head("Transfer-Encoding : chunked\r\nContent-Length: " + n + "\r\n") + form + hidden,
       "a header name holds a blank or a control character"},
      {"blank before the colon of Content-Length", head("Content-Length : " + n + "\r\n") + form + hidden,
       "a header name holds a blank or a control character"},
      {"length and chunked", head("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + chunked(form) + hidden,
       "Content-Length and Transfer-Encoding are both given"},
      {"another coding", head("Transfer-Encoding: gzip, chunked\r\n") + chunked(form) + hidden,
       "the only transfer coding accepted is chunked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRawClient client(server_->Port());
    client.Send(c.request);
    const std::string reply = client.ReadAll(milliseconds(10000));
    EXPECT_EQ(TRawClient::Status(reply), 400) << reply;
    EXPECT_EQ(TRawClient::Body(reply), std::string("malformed request: ") + c.why + "\n");
    EXPECT_EQ(Count(reply, "HTTP/1.1 "), 1) << "the hidden request was answered: " << reply;
    EXPECT_TRUE(client.ClosedWithin(milliseconds(1)));
  }
  EXPECT_EQ(server_->Log().find("kind=select"), std::string::npos) << server_->Log();
  // The sound forms of the same serve: one length given twice alike, chunks alone.
  for (const std::string& request :
       {head("Connection: close\r\nContent-Length: " + n + "\r\nContent-Length: " + n + "\r\n") + form,
        head("Connection: close\r\nTransfer-Encoding: chunked\r\n") + chunked(form)}) {
    const std::string reply = Raw(request);
    EXPECT_EQ(TRawClient::Status(reply), 200) << reply;
    EXPECT_TRUE(IsErrorPage(TRawClient::Body(reply))) << reply;  // no such database: a page, as the module wants
  }
}

// What the client sends reaches the log as one line per request in plain
// ASCII: the bytes that could end the line, steer a terminal or read
// differently in another code page written as \xNN.
TEST_F(OperationTest, TheLogEscapesWhatTheClientSent) {
  Start();
  Raw("GE\x1BT /a%1B[31m%0D%0Ax HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Raw("G\xC9T /\xC9 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Raw(TRawClient::FormPost("/ixirwebserver.dll/sql",
                           "z=false&db=%C9%1B%5C&u=%1B%5B2J%0Dfake+line%0A&p=b&q=select+1&"));
  Raw(TRawClient::FormPost("/ixirwebserver.dll/login", "db=" + std::string(5000, 'd') + "&u=a&p=b&"));
  const std::string log = server_->Log();
  EXPECT_EQ(Count(log, "\n"), 4) << log;
  for (char c : log) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || (b >= 32 && b < 127)) << "byte " << int(b) << " in " << log;
  }
  EXPECT_NE(log.find(" GE\\x1BT /a\\x1B[31m\\x0D\\x0Ax "), std::string::npos) << log;
  EXPECT_NE(log.find(" G\\xC9T /\\xC9 "), std::string::npos) << log;
  EXPECT_NE(log.find(" db=\\xC9\\x1B\\x5C user=\\x1B[2J\\x0Dfake\\x20line\\x0A kind=select "), std::string::npos)
      << log;
  // A long field is cut.
  EXPECT_NE(log.find(" db=" + std::string(256, 'd') + "... user=a "), std::string::npos) << log;
}

TEST_F(OperationTest, LogTimesCarryTheirUtcOffset) {
  logPath_ = ::testing::TempDir() + "operation_tz_" + std::to_string(getpid()) + ".log";
  testprog::TSpawnOptions o = testprog::TSpawnOptions::ErrToFile(logPath_);
  o.env = {"TZ=BRT3"};  // three hours west of UTC, the year round
  {
    testprog::TWebServer server(XIR_WEBSERVER_EXE, {}, o);
    TRawClient c(server.Port());
    c.Send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    c.ReadAll(milliseconds(5000));
  }
  const std::string log = ReadFile(logPath_);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-03:00 127\.0\.0\.1:)")))
      << log;
}

// A missing database, a refused login and an unreachable server are three
// lines an administrator tells apart; the module's replies stay as they were.
TEST_F(OperationTest, TheLogTellsAMissingDatabaseFromARefusedLogin) {
  CARVINA_REQUIRE(testdb::ServerMissing());
  testdb::TTestDatabase db("websrv_operation");
  Start();
  const testdb::TServer s = testdb::Server();
  TIdHTTP http;
  auto login = [&](const std::string& database, const std::string& password) {
    return http.Post(server_->Url("/xir/ixirwebserver.dll/login"), {"db=" + database, "u=" + s.user, "p=" + password});
  };
  const std::string missing = testdb::Dsn(s.dbDir + "/no_such_database.fdb");
  EXPECT_EQ(login(db.DatabaseName(), s.password), "true");
  EXPECT_EQ(login(db.DatabaseName(), "not-the-password"), "false");
  EXPECT_EQ(login(missing, s.password), "false");
  const std::string page = http.Post(server_->Url("/xir/ixirwebserver.dll/sql"),
                                     {"z=false", "db=" + missing, "u=" + s.user, "p=" + s.password,
                                      "q=SELECT 1 FROM RDB$DATABASE"});
  EXPECT_TRUE(IsErrorPage(page)) << page;
  const std::string log = server_->Log();
  EXPECT_EQ(Count(log, " kind=login status=200 ok "), 1) << log;
  EXPECT_EQ(Count(log, " kind=login status=200 refused "), 1) << log;
  EXPECT_EQ(Count(log, " kind=login status=200 no-database "), 1) << log;
  EXPECT_EQ(Count(log, " kind=select status=200 no-database "), 1) << log;
}

}  // namespace
}  // namespace carvina
