// The real xir-webserver's memory under clients that send or take more
// than they should, measured from /proc while they do: request bodies
// without a login, replies held whole for clients that read slowly, bodies
// made to keep the event thread busy. Real Firebird behind it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/db/packet_binary.h"
#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/webserver/raw_client.h"
#include "tests/webserver/server_fixture.h"
#include "tests/webserver/test_util.h"

namespace carvina {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using webtest::IsErrorPage;
using webtest::TRawClient;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its allocator keeps freed memory a while
#else
constexpr bool kSanitized = false;
#endif

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when gone.
long StatusKb(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
  return -1;
}

// One client connection for the floods: a bounded send (a server that
// stops reading cannot hang the test), and the reply read to the end.
class TFloodClient {
 public:
  TFloodClient(int port, const char* from, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // A small receive window keeps a reply in the server until it is read.
    if (rcvbuf) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
          ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
  }
  ~TFloodClient() { ::close(fd_); }
  bool Ok() const { return ok_; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // The same piece count times.
  bool SendRepeated(const std::string& piece, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!Send(piece)) return false;
    return true;
  }
  // The first bytes that come within the time, at most a few KB.
  std::string ReadSome(milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  std::string Read(milliseconds limit = milliseconds(30000)) {
    std::string out;
    const auto end = Clock::now() + limit;
    char buf[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

std::string Head(const std::string& framing) {
  return "POST /ixirwebserver.dll/sql HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         framing + "\r\n";
}

class MemoryTest : public webtest::TServerFixture<MemoryTest> {
 protected:
  MemoryTest() : TServerFixture("memory") {}

  static void SetUpTestSuite() {
    if (!testdb::ServerConfigured()) return;
    db_ = new testdb::TTestDatabase("websrv_memory");
    // Rows of a given size, as many as asked: replies of a known size.
    db_->Exec(
        "CREATE OR ALTER PROCEDURE WIDE_ROWS (N INTEGER, W INTEGER) RETURNS (I INTEGER, T VARCHAR(8000)) AS "
        "BEGIN I = 0; WHILE (I < N) DO BEGIN T = LPAD('', W, 'x'); SUSPEND; I = I + 1; END END");
  }

  std::string GoodBody(const std::string& sql, bool compressed = false) const {
    return EncodeFormBody({compressed ? "z=true" : "z=false", "db=demo", "u=" + testdb::Server().user,
                           "p=" + testdb::Server().password, "q=" + sql});
  }
  // A statement of the module's kind, answered by the server; the time it took.
  double TimedGoodSelect() {
    const auto t0 = Clock::now();
    TIdHTTP http;
    const std::string reply = http.Post(server_->Url("/xir/ixirwebserver.dll/sql"),
                                        {"z=false", "db=demo", "u=" + testdb::Server().user,
                                         "p=" + testdb::Server().password, "q=SELECT 1 FROM RDB$DATABASE"});
    EXPECT_FALSE(IsErrorPage(reply)) << reply.substr(0, 300);
    return SecondsSince(t0);
  }
};

// 128 connections that each send 16 MB of body without a login, beside
// 128 that send 16 MB in chunks and 64 that each hold a body at the
// limit: the server's resident memory grows by its body budget at most,
// each client gets its answer, and a logged-in client elsewhere is served
// all along.
TEST_F(MemoryTest, BodiesWithoutALoginStayWithinTheBodyBudget) {
  constexpr size_t kBudget = 16u << 20, kMaxBody = 1u << 20, kSixteenMb = 16u << 20;
  Start({"--body-memory", std::to_string(kBudget), "--per-address", "512", "--threads", "4",
         "--request-seconds", "60"});
  TimedGoodSelect();  // warm: an attachment, the workers' first use
  const pid_t pid = server_->Pid();
  const long baseKb = StatusKb(pid, "VmRSS");
  ASSERT_GT(baseKb, 0);

  std::atomic<bool> done{false};
  std::atomic<long> peakKb{0};
  std::thread sampler([&] {
    while (!done) {
      peakKb = std::max(peakKb.load(), StatusKb(pid, "VmRSS"));
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  const std::string piece(64 * 1024, 'a');
  std::vector<std::thread> clients;
  // What each group of clients got: over the limit, served, refused for
  // the budget, anything else.
  struct TTally {
    std::atomic<int> OverLimit{0}, Served{0}, Busy{0}, Other{0};
    void Count(const std::string& reply) {
      const int status = TRawClient::Status(reply);
      const std::string body = TRawClient::Body(reply);
      if (status == 400 && body == "request body over the limit of 1048576 bytes\n") ++OverLimit;
      else if (status == 200) ++Served;
      else if (status == 503 && body.find("bytes of request bodies") != std::string::npos) ++Busy;
      else ++Other;
    }
  } sized, chunked, held;
  for (int i = 0; i < 128; ++i) {
    clients.emplace_back([&] {
      TFloodClient c(Port(), "127.0.0.7");
      c.Send(Head("Content-Length: " + std::to_string(kSixteenMb) + "\r\n"));
      c.SendRepeated(piece, kSixteenMb / piece.size());
      sized.Count(c.Read());
    });
    clients.emplace_back([&] {
      TFloodClient c(Port(), "127.0.0.8");
      c.Send(Head("Transfer-Encoding: chunked\r\n"));
      const std::string chunk = "10000\r\n" + piece + "\r\n";
      c.SendRepeated(chunk, kSixteenMb / piece.size());
      c.Send("0\r\n\r\n");
      chunked.Count(c.Read());
    });
  }
  // Bodies at the limit that stay unfinished a while, each held by the
  // server: the budget's own test.
  std::atomic<int> holding{0};
  for (int i = 0; i < 64; ++i) {
    clients.emplace_back([&, i] {
      const char* from = i % 2 ? "127.0.0.9" : "127.0.0.10";
      TFloodClient c(Port(), from);
      std::string body = "z=false&db=nowhere&u=x&p=y&q=";
      body += std::string(kMaxBody - body.size(), 'b');
      c.Send(Head("Content-Length: " + std::to_string(body.size()) + "\r\n"));
      c.Send(std::string_view(body).substr(0, body.size() - 1));
      ++holding;
      while (holding < 64) std::this_thread::sleep_for(milliseconds(10));
      std::this_thread::sleep_for(milliseconds(1500));
      c.Send(std::string_view(body).substr(body.size() - 1));
      held.Count(c.Read());
    });
  }
  // Meanwhile a client elsewhere, with a login.
  while (holding < 64) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_LT(TimedGoodSelect(), 5.0) << "a logged-in client waited behind the bodies";
  for (auto& t : clients) t.join();
  done = true;
  sampler.join();

  EXPECT_EQ(sized.OverLimit, 128);
  // A body of unknown length meets the budget's share or the limit first.
  EXPECT_EQ(chunked.OverLimit + chunked.Busy, 128) << chunked.Served << " served, " << chunked.Other << " other";
  // Two addresses with a quarter of the budget each: 8 bodies held at once.
  EXPECT_EQ(held.Served, 8);
  EXPECT_EQ(held.Busy, 56);
  const long peak = std::max(peakKb.load(), StatusKb(pid, "VmHWM"));
  const long grewMb = (peak - baseKb) / 1024;
  RecordProperty("rss_growth_mib", std::to_string(grewMb));
  std::printf("resident memory: %ld MiB before, %ld MiB at the peak\n", baseKb / 1024, peak / 1024);
  // The budget, and room for the library's buffers of 320 connections and
  // the allocator's slack.
  if (!kSanitized) {
    EXPECT_LT(grewMb, 16 + 48) << "the server grew by " << grewMb << " MiB";
  }
  EXPECT_LT(TimedGoodSelect(), 5.0);
}

// Replies held whole (the binary form, HTTP/1.0 clients) for clients that
// do not read them: past the reply budget the next one gets the error
// page at once, and once the readers have gone the budget serves again.
TEST_F(MemoryTest, RepliesHeldForSlowReadersStayWithinTheReplyBudget) {
  Start({"--packet-format", "binary", "--reply-memory", std::to_string(20u << 20)});
  // About 8 MB of packet.
  const std::string sql = "SELECT * FROM WIDE_ROWS(1000, 8000)";
  auto request = [&](bool http10) {
    std::string r = TRawClient::FormPost("/ixirwebserver.dll/sql", GoodBody(sql));
    if (http10) r.replace(r.find("HTTP/1.1"), 8, "HTTP/1.0");
    return r;
  };
  std::vector<std::unique_ptr<TFloodClient>> slow;
  for (bool http10 : {false, true}) {
    slow.push_back(std::make_unique<TFloodClient>(Port(), "127.0.0.11", 4096));
    ASSERT_TRUE(slow.back()->Ok());
    slow.back()->Send(request(http10));
    // Its first bytes: the reply is built and held.
    const std::string first = slow.back()->ReadSome(milliseconds(20000));
    ASSERT_EQ(TRawClient::Status(first), 200) << first.substr(0, 300);
  }
  TFloodClient third(Port(), "127.0.0.12");
  third.Send(request(false));
  const std::string refused = third.Read();
  EXPECT_EQ(TRawClient::Status(refused), 200) << refused.substr(0, 300);
  EXPECT_EQ(webtest::PageMessage(TRawClient::Body(refused)),
            "The server holds its limit of 20971520 bytes of replies for their clients; try again shortly")
      << refused.substr(0, 300);
  EXPECT_NE(server_->Log().find("kind=select status=200 busy"), std::string::npos) << server_->Log();
  // Small replies still fit beside them.
  EXPECT_LT(TimedGoodSelect(), 5.0);
  slow.clear();
  // Their replies let go once the library finds the clients gone.
  std::string again;
  for (const auto t0 = Clock::now(); SecondsSince(t0) < 10;) {
    TFloodClient c(Port(), "127.0.0.12");
    c.Send(request(false));
    again = c.Read();
    if (!IsErrorPage(TRawClient::Body(again))) break;
    std::this_thread::sleep_for(milliseconds(200));
  }
  ASSERT_EQ(TRawClient::Status(again), 200) << again.substr(0, 300);
  EXPECT_EQ(ReadBinaryPacket(TRawClient::Body(again))->RowCount(), 1000u);
}

// A statement whose reply needs more memory than the process may have:
// the allocation fails inside the service, and that request, alone, ends
// with an error; the server goes on serving.
TEST_F(MemoryTest, AFailedAllocationEndsTheRequestNotTheServer) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator reserves far more address space than it uses";
  Start({"--packet-format", "binary", "--max-reply", "4000000000", "--reply-memory", "4000000000",
         "--threads", "2", "--blob-readers", "0"});
  TimedGoodSelect();  // the client library loaded, an attachment made
  const pid_t pid = server_->Pid();
  const long sizeKb = StatusKb(pid, "VmSize");
  ASSERT_GT(sizeKb, 0);
  // Room for 256 MiB more; the reply is some 400 MB, built twice.
  const rlim_t cap = static_cast<rlim_t>(sizeKb + 256 * 1024) * 1024;
  const rlimit limit{cap, cap};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
  TFloodClient c(Port(), "127.0.0.14");
  c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", GoodBody("SELECT * FROM WIDE_ROWS(50000, 8000)")));
  const std::string reply = c.Read(milliseconds(120000));
  const int status = TRawClient::Status(reply);
  // Where the failure comes decides the form: the server's 500, or the
  // error page when the database client itself ran out.
  EXPECT_TRUE(status == 500 || (status == 200 && IsErrorPage(TRawClient::Body(reply))))
      << reply.substr(0, 300);
  if (status == 500) {
    EXPECT_EQ(TRawClient::Body(reply).rfind("the server could not complete the request: ", 0), 0u) << reply;
  }
  EXPECT_GT(StatusKb(pid, "VmSize"), 0) << "the server died";
  EXPECT_LT(TimedGoodSelect(), 5.0);
  TFloodClient small(Port(), "127.0.0.14");
  small.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", GoodBody("SELECT * FROM WIDE_ROWS(10, 100)")));
  EXPECT_EQ(ReadBinaryPacket(TRawClient::Body(small.Read()))->RowCount(), 10u);
}

// Bodies of as many empty pairs as fit: the event thread that reads every
// connection stops decoding at the few fields the module sends, so other
// clients are answered as ever.
TEST_F(MemoryTest, BodiesOfManyPairsDoNotHoldUpOtherClients) {
  constexpr size_t kBody = 16u << 20;
  Start({"--max-body", std::to_string(kBody), "--body-memory", std::to_string(128u << 20)});
  std::string pairs;
  pairs.reserve(kBody);
  for (int i = 0; pairs.size() + 16 < kBody; ++i) pairs += "a" + std::to_string(i) + "=&";
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> floods;
  for (int i = 0; i < 3; ++i)
    floods.emplace_back([&] {
      while (!stop) {
        TFloodClient c(Port(), "127.0.0.13");
        c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", pairs));
        if (TRawClient::Status(c.Read()) == 400) ++refused;
      }
    });
  std::this_thread::sleep_for(milliseconds(500));
  double worst = 0;
  for (int i = 0; i < 10; ++i) {
    worst = std::max(worst, TimedGoodSelect());
    std::this_thread::sleep_for(milliseconds(100));
  }
  stop = true;
  for (auto& t : floods) t.join();
  EXPECT_GT(refused, 3);
  EXPECT_LT(worst, 1.5) << "a good request waited behind bodies being decoded";
}

}  // namespace
}  // namespace carvina
