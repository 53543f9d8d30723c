// The HTTP client against real servers on the loopback interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/sys/errors.h"
#include "tests/common/throws.h"
#include "tests/net/test_servers.h"

namespace carvina {
namespace {

using nettest::ClosedPort;
using nettest::ForwardingProxy;
using nettest::LocalServer;
using nettest::RawRequest;
using nettest::RawServer;
using nettest::ReadRequest;
using nettest::SendAll;

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// What the server saw of the last request.
struct Captured {
  std::mutex mutex;
  std::string method, path, body, contentType;
  bool expect = false;
  std::string param;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Http().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(seen_.mutex);
      seen_.method = req.method;
      seen_.path = req.path;
      seen_.body = req.body;
      seen_.contentType = req.get_header_value("Content-Type");
      seen_.expect = req.has_header("Expect");
      seen_.param = req.get_param_value("v");
      res.set_content("ok", "text/plain");
    });
    server_.Http().Post("/bytes", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(AllBytes(), "application/octet-stream");
    });
    server_.Http().Post("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("<html>pagina de erro</html>", "text/html");
    });
    server_.Http().Post("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/target", 302);
    });
    server_.Http().Post("/target", [this](const httplib::Request&, httplib::Response& res) {
      ++targetHits_;
      res.set_content("target", "text/plain");
    });
    server_.Http().Get("/target", [this](const httplib::Request&, httplib::Response& res) {
      ++targetHits_;
      res.set_content("target", "text/plain");
    });
    server_.Start();
  }

  LocalServer server_;
  Captured seen_;
  std::atomic<int> targetHits_{0};
};

TEST_F(HttpClientTest, PostsTheFormBodyAsIs) {
  TIdHTTP http;
  EXPECT_EQ(http.Post(server_.Url("/echo"), {"z=false", "db=x", "u=y", "p=", "q=select 1"}), "ok");
  EXPECT_EQ(http.ResponseCode(), 200);
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(seen_.method, "POST");
  EXPECT_EQ(seen_.body, "z=false&db=x&u=y&p=&q=select+1&");
  EXPECT_EQ(seen_.contentType, "application/x-www-form-urlencoded");
}

// Every byte value, CR, LF, "=" and "&" among them, reaches the server and
// decodes back to the value that was sent; a large body goes out without
// waiting for "100 Continue".
TEST_F(HttpClientTest, EveryByteValueSurvivesTheTrip) {
  const std::string value = AllBytes() + std::string(5000, 'x');
  TIdHTTP http;
  http.Post(server_.Url("/echo"), {"v=" + value});
  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(seen_.body, EncodeFormBody({"v=" + value}));
  EXPECT_EQ(seen_.body.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%+=&"),
            std::string::npos);
  EXPECT_EQ(seen_.param, value);
  EXPECT_FALSE(seen_.expect);
}

TEST_F(HttpClientTest, ReplyBodyIsRawBytes) {
  TIdHTTP http;
  EXPECT_EQ(http.Post(server_.Url("/bytes"), {"q=1"}), AllBytes());

  TMemoryStream reply;
  reply.Write(std::string("prefixo"));
  http.Post(server_.Url("/bytes"), {"q=1"}, reply);
  EXPECT_EQ(reply.Bytes(), "prefixo" + AllBytes());
  EXPECT_EQ(reply.Position(), reply.Size());
}

struct StatusCase {
  int status;
  const char* statusLine;
};

class HttpStatusTest : public HttpClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpStatusTest, NonSuccessRaisesWithTheStatusLine) {
  TIdHTTP http;
  const std::string url = server_.Url("/status/" + std::to_string(GetParam().status));
  for (bool toStream : {false, true}) {
    TMemoryStream reply;
    EXPECT_THROW_MSG(toStream ? http.Post(url, {"q=1"}, reply) : (void)http.Post(url, {"q=1"}),
                     "EIdHTTPProtocolException", GetParam().statusLine);
    EXPECT_EQ(http.ResponseCode(), GetParam().status);
    EXPECT_EQ(reply.Size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest,
                         ::testing::Values(StatusCase{404, "HTTP/1.1 404 Not Found"},
                                           StatusCase{500, "HTTP/1.1 500 Internal Server Error"},
                                           StatusCase{403, "HTTP/1.1 403 Forbidden"},
                                           StatusCase{503, "HTTP/1.1 503 Service Unavailable"}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return "Status" + std::to_string(info.param.status);
                         });

TEST_F(HttpClientTest, OtherSuccessStatusesReturnTheBody) {
  TIdHTTP http;
  EXPECT_EQ(http.Post(server_.Url("/status/203"), {"q=1"}), "<html>pagina de erro</html>");
  EXPECT_EQ(http.ResponseCode(), 203);
}

TEST_F(HttpClientTest, RedirectIsNotFollowed) {
  TIdHTTP http;
  EXPECT_THROW_MSG(http.Post(server_.Url("/moved"), {"q=1"}), "EIdHTTPProtocolException",
                   "HTTP/1.1 302 Found");
  EXPECT_EQ(targetHits_.load(), 0);
}

// The status line is the server's own, reason phrase included.
TEST(HttpClientRaw, StatusLineIsTheServersOwn) {
  RawServer server([](int fd) {
    RawRequest req;
    ReadRequest(fd, req);
    SendAll(fd, "HTTP/1.1 404 Nada Aqui\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnao");
  });
  TIdHTTP http;
  EXPECT_THROW_MSG(http.Post(server.Url("/sql"), {"q=1"}), "EIdHTTPProtocolException",
                   "HTTP/1.1 404 Nada Aqui");
}

// A base address ending in "/" doubles the slash; the path goes out as written.
TEST(HttpClientRaw, AddressIsSentUnchanged) {
  std::string requestLine;
  RawServer server([&requestLine](int fd) {
    RawRequest req;
    ReadRequest(fd, req);
    requestLine = req.RequestLine;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ntrue");
  });
  TIdHTTP http;
  EXPECT_EQ(http.Post(server.Url("/xir//ixirwebserver.dll/../login"), {"db=x"}), "true");
  EXPECT_EQ(requestLine, "POST /xir//ixirwebserver.dll/../login HTTP/1.1");
}

TEST(HttpClientFailure, RefusedConnectionNamesTheAddress) {
  const int port = ClosedPort();
  TIdHTTP http;
  // A transport failure is no HTTP status.
  EXPECT_THROW_PREFIX(http.Post("http://127.0.0.1:" + std::to_string(port) + "/sql", {"q=1"}),
                      "EIdException", "Não foi possível conectar a 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(http.ResponseCode(), 0);
}

TEST(HttpClientFailure, ConnectionDroppedMidReply) {
  RawServer server([](int fd) {
    RawRequest req;
    ReadRequest(fd, req);
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsó o começo");
  });
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  for (bool toStream : {false, true}) {
    TIdHTTP http;
    TMemoryStream reply;
    EXPECT_THROW_PREFIX(
        toStream ? http.Post(server.Url("/sql"), {"q=1"}, reply) : (void)http.Post(server.Url("/sql"), {"q=1"}),
        "EIdException", "A conexão com " + address + " foi encerrada antes do fim da resposta");
    EXPECT_EQ(reply.Size(), 0u);
  }
}

TEST(HttpClientFailure, SilentServerTimesOut) {
  RawServer* self = nullptr;
  RawServer server([&self](int fd) {
    RawRequest req;
    ReadRequest(fd, req);
    self->WaitForStop();
  });
  self = &server;
  TIdHTTP http;
  EXPECT_EQ(http.ReadTimeout(), 120000);
  EXPECT_EQ(http.ConnectTimeout(), 30000);
  http.SetReadTimeout(1000);
  EXPECT_THROW_PREFIX(http.Post(server.Url("/sql"), {"q=1"}), "EIdException",
                      "Tempo esgotado na comunicação com 127.0.0.1:" + std::to_string(server.Port()));
}

// ---------------------------------------------------------------------------
// Proxy

class HttpProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_.Http().Post("/sql", [this](const httplib::Request& req, httplib::Response& res) {
      ++originHits_;
      std::lock_guard<std::mutex> lock(mutex_);
      originBody_ = req.body;
      res.set_content("linhas", "text/plain");
    });
    origin_.Start();
  }

  static void UseProxy(TIdHTTP& http, int port) {
    http.ProxyParams().ProxyServer = "127.0.0.1";
    http.ProxyParams().ProxyPort = port;
  }

  LocalServer origin_;
  std::atomic<int> originHits_{0};
  std::mutex mutex_;
  std::string originBody_;
};

TEST_F(HttpProxyTest, GoesThroughTheProxyWithoutCredentials) {
  ForwardingProxy proxy;
  TIdHTTP http;
  UseProxy(http, proxy.Port());
  EXPECT_EQ(http.Post(origin_.Url("/sql"), {"z=false", "q=select 1"}), "linhas");
  auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].RequestLine, "POST " + origin_.Url("/sql") + " HTTP/1.1");
  EXPECT_FALSE(seen[0].Authorization.has_value());
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(originBody_, "z=false&q=select+1&");
}

// "vendas" and "s3nh@é" (the é as its 1252 byte) in base64.
const char kVendasAuth[] = "Basic dmVuZGFzOnMzbmhA6Q==";

TEST_F(HttpProxyTest, SendsBasicCredentials) {
  ForwardingProxy proxy{std::string(kVendasAuth)};
  TIdHTTP http;
  UseProxy(http, proxy.Port());
  http.ProxyParams().BasicAuthentication = true;
  http.ProxyParams().ProxyUsername = "vendas";
  http.ProxyParams().ProxyPassword = "s3nh@é";
  EXPECT_EQ(http.Post(origin_.Url("/sql"), {"q=1"}), "linhas");
  auto seen = proxy.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().Authorization, std::optional<std::string>(kVendasAuth));
  EXPECT_EQ(originHits_.load(), 1);
}

TEST_F(HttpProxyTest, NoCredentialsWithoutBasicAuthentication) {
  ForwardingProxy proxy{std::string(kVendasAuth)};
  TIdHTTP http;
  UseProxy(http, proxy.Port());
  http.ProxyParams().ProxyUsername = "vendas";
  http.ProxyParams().ProxyPassword = "s3nh@é";
  EXPECT_THROW_MSG(http.Post(origin_.Url("/sql"), {"q=1"}), "EIdHTTPProtocolException",
                   "HTTP/1.1 407 Proxy Authentication Required");
  for (const auto& r : proxy.Requests()) EXPECT_FALSE(r.Authorization.has_value());
  EXPECT_EQ(originHits_.load(), 0);
}

TEST_F(HttpProxyTest, ClearGoesStraightToTheServer) {
  ForwardingProxy proxy;
  TIdHTTP http;
  UseProxy(http, proxy.Port());
  http.ProxyParams().BasicAuthentication = true;
  http.ProxyParams().ProxyUsername = "vendas";
  http.ProxyParams().ProxyPassword = "s3nh@é";
  http.Post(origin_.Url("/sql"), {"q=1"});
  ASSERT_EQ(proxy.Requests().size(), 1u);

  http.ProxyParams().Clear();
  EXPECT_EQ(http.ProxyParams().ProxyServer, "");
  EXPECT_EQ(http.ProxyParams().ProxyPort, 0);
  EXPECT_FALSE(http.ProxyParams().BasicAuthentication);
  EXPECT_EQ(http.ProxyParams().ProxyUsername, "");
  EXPECT_EQ(http.ProxyParams().ProxyPassword, "");
  EXPECT_EQ(http.Post(origin_.Url("/sql"), {"q=2"}), "linhas");
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(originHits_.load(), 2);
}

TEST_F(HttpProxyTest, UnreachableProxyNamesItAndNotThePassword) {
  const int port = ClosedPort();
  TIdHTTP http;
  UseProxy(http, port);
  http.ProxyParams().BasicAuthentication = true;
  http.ProxyParams().ProxyUsername = "vendas";
  http.ProxyParams().ProxyPassword = "s3nh@é";
  auto e = testutil::Thrown<EIdException>([&] { http.Post(origin_.Url("/sql"), {"p=s3nh@é"}); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message().rfind("Não foi possível conectar ao proxy 127.0.0.1:" + std::to_string(port), 0), 0u)
      << e->Message();
  EXPECT_EQ(e->Message().find("s3nh"), std::string::npos);
  EXPECT_EQ(originHits_.load(), 0);
}

// A proxy port of 0 (the stored default) or one out of range: both backends
// go to the same port, 80, instead of each its own default.
TEST_F(HttpProxyTest, WithoutAUsablePortTheProxyIsReachedOnPort80) {
  EXPECT_EQ(ProxyPortInUse(3128), 3128);
  ForwardingProxy proxy(std::nullopt, kDefaultProxyPort);
  if (proxy.Port() != kDefaultProxyPort) GTEST_SKIP() << "port 80 of 127.0.0.1 cannot be bound here";
  size_t expected = 0;
  for (int port : {0, -1, 65536}) {
    SCOPED_TRACE(port);
    TIdHTTP http;
    UseProxy(http, port);
    EXPECT_EQ(http.Post(origin_.Url("/sql"), {"sql=select 1"}), "linhas");
    ASSERT_EQ(proxy.Requests().size(), ++expected);
    EXPECT_EQ(proxy.Requests().back().RequestLine, "POST " + origin_.Url("/sql") + " HTTP/1.1");
  }
}

// The client uses only the proxy it is given: none from the environment.
TEST_F(HttpProxyTest, IgnoresProxyEnvironment) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    setenv(n, dead.c_str(), 1);
  }
  TIdHTTP http;
  std::string reply;
  EXPECT_NO_THROW(reply = http.Post(origin_.Url("/sql"), {"q=1"}));
  for (const auto& [n, v] : saved) {
    if (v)
      setenv(n.c_str(), v->c_str(), 1);
    else
      unsetenv(n.c_str());
  }
  EXPECT_EQ(reply, "linhas");
}


// ---------------------------------------------------------------------------
// Bounds of a request

// A handler that reads the request, then sends the head and what follows,
// then holds the connection until the test ends.
struct StallCase {
  const char* name;
  const char* reply;  // sent after the request is read; nullptr: never read it
  size_t bodyBytes;   // of the request
};

class HttpStallTest : public ::testing::TestWithParam<StallCase> {};

// Whatever the phase, a wait without bytes ends at the read time-out.
TEST_P(HttpStallTest, EveryWaitEndsAtTheReadTimeout) {
  const StallCase c = GetParam();
  RawServer* self = nullptr;
  RawServer server([&self, c](int fd) {
    if (c.reply) {
      RawRequest req;
      if (!ReadRequest(fd, req)) return;
      SendAll(fd, c.reply);
    } else {
      int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    self->WaitForStop();
  });
  self = &server;
  TIdHTTP http;
  http.SetReadTimeout(1000);
  EXPECT_THROW_PREFIX(http.Post(server.Url("/sql"), {"q=" + std::string(c.bodyBytes, 'x')}), "EIdException",
                      "Tempo esgotado na comunicação com 127.0.0.1:" + std::to_string(server.Port()));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, HttpStallTest,
    ::testing::Values(StallCase{"WaitingForTheHead", "", 10},
                      StallCase{"SendingTheBody", nullptr, size_t{32} << 20},
                      StallCase{"ReadingTheHead", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", 10},
                      StallCase{"ReadingTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\ncomeco", 10},
                      StallCase{"BetweenChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", 10}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A reply that never stops coming ends at the whole request's time-out,
// though no wait between its bytes reaches the read time-out.
TEST(HttpClientBounds, TricklingReplyEndsAtTheWholeTimeout) {
  std::atomic<bool> stop{false};
  RawServer server([&stop](int fd) {
    RawRequest req;
    if (!ReadRequest(fd, req)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    while (!stop) {
      SendAll(fd, "0123456789");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  TIdHTTP http;
  EXPECT_EQ(http.ReplyTimeout(), 600000);
  http.SetReadTimeout(1000);
  http.SetReplyTimeout(3000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW_MSG(http.Post(server.Url("/sql"), {"q=1"}), "EIdException",
                   "Tempo esgotado na comunicação com 127.0.0.1:" + std::to_string(server.Port()) +
                       ": a resposta não terminou em 3 s");
  // Bounded, with a wide margin: without the limit it would run for hours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  stop = true;
}

struct SizeCase {
  const char* name;
  const char* head;  // the reply's head; the body is endless
};

class HttpReplySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HttpReplySizeTest, ReplyStopsAtTheLimit) {
  std::atomic<bool> stop{false};
  const std::string head = GetParam().head;
  RawServer server([&stop, head](int fd) {
    RawRequest req;
    if (!ReadRequest(fd, req)) return;
    SendAll(fd, head);
    const std::string block(64 * 1024, 'y');
    while (!stop) {
      ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
    }
  });
  TIdHTTP http;
  EXPECT_EQ(http.MaxReplyBytes(), size_t{512} << 20);
  http.SetMaxReplyBytes(size_t{1} << 20);
  for (bool toStream : {false, true}) {
    TMemoryStream reply;
    EXPECT_THROW_MSG(toStream ? http.Post(server.Url("/sql"), {"q=1"}, reply) : (void)http.Post(server.Url("/sql"), {"q=1"}),
                     "EIdException",
                     "A resposta de 127.0.0.1:" + std::to_string(server.Port()) + " passa do limite de 1 MiB");
    EXPECT_EQ(reply.Size(), 0u);
  }
  stop = true;
}

INSTANTIATE_TEST_SUITE_P(
    Framings, HttpReplySizeTest,
    ::testing::Values(SizeCase{"UntilClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
                      SizeCase{"AnnouncedTooLong", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(HttpClientFailure, ChunkedReplyCutBeforeItsLastChunk) {
  RawServer server([](int fd) {
    RawRequest req;
    ReadRequest(fd, req);
    SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nlinhas\r\n");
  });
  TIdHTTP http;
  EXPECT_THROW_PREFIX(http.Post(server.Url("/sql"), {"q=1"}), "EIdException",
                      "A conexão com 127.0.0.1:" + std::to_string(server.Port()) +
                          " foi encerrada antes do fim da resposta");
}

// One client keeps its connection between statements; a server that
// closes it after a reply gets a new one for the next.
TEST(HttpClientConnections, OneConnectionServesTheStatementsOfAClient) {
  for (bool serverCloses : {false, true}) {
    SCOPED_TRACE(serverCloses);
    std::atomic<int> connections{0}, requests{0};
    RawServer server([&](int fd) {
      ++connections;
      RawRequest req;
      while (ReadRequest(fd, req)) {
        ++requests;
        SendAll(fd, std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n") +
                        (serverCloses ? "Connection: close\r\n" : "") + "\r\nlinhas");
        if (serverCloses) return;
        req = RawRequest();
      }
    });
    TIdHTTP http;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http.Post(server.Url("/sql"), {"q=" + std::to_string(i)}), "linhas");
    EXPECT_EQ(requests.load(), 3);
    EXPECT_EQ(connections.load(), serverCloses ? 3 : 1);
  }
}

}  // namespace
}  // namespace carvina
