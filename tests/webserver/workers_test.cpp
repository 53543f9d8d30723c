// The real xir-webserver against the real Firebird server of the run: the
// statements that would take the database server down, the hosts a client
// may make it reach, and the shares of the workers that keep one client
// (or one silent host) from holding everyone else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "data/Utils.h"
#include "platform/db/packet_xml.h"
#include "platform/ib/ibdatabase.h"
#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/common/require.h"
#include "tests/webserver/raw_client.h"
#include "tests/webserver/server_fixture.h"
#include "tests/webserver/test_util.h"

namespace carvina {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using webtest::IsErrorPage;
using webtest::PageMessage;
using webtest::TRawClient;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Listens on a port of the system's choice: sin_port stays 0 for bind, and getsockname reads back
// the port that was given. The caller owns the descriptor. On Linux the whole 127 block is
// loopback, so tests can use several such addresses as separate hosts without setting them up.
int ListenOn(const std::string& address, int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind " + address);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  ::listen(fd, 256);
  return fd;
}

// A host that takes every TCP connection and never says a word, counting
// them: what a database name pointing at the wrong machine meets.
class TSilentHost {
 public:
  explicit TSilentHost(const std::string& address = "127.0.0.1") : address_(address) {
    fd_ = ListenOn(address, port_);
    // Started in the constructor's body, when every member the thread uses has been made.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // The check of stop_ after accept covers a connection that arrives during the shutdown: it
        // is closed here and not counted.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        std::lock_guard lock(mu_);
        // Kept open on purpose: closing it would tell the client at once that nobody answers, and
        // its connect time-out would never come into play.
        held_.push_back(c);
      }
    });
  }
  ~TSilentHost() {
    // Set before the shutdown that wakes the blocked accept, so that the thread finds it true when
    // it looks.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Joined before held_ is walked without the lock, since the thread may add to it until it
    // ends.
    thread_.join();
    for (int c : held_) ::close(c);
  }
  int Accepted() {
    std::lock_guard lock(mu_);
    return static_cast<int>(held_.size());
  }
  // In Firebird's form host/port:path. The path need not exist, as the host never gets to look at
  // it.
  std::string Database() const { return address_ + "/" + std::to_string(port_) + ":/db/silent.fdb"; }

 private:
  std::string address_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<int> held_;
  std::thread thread_;
};

// Between the web server and the Firebird server: passes the bytes both
// ways until Cut, which breaks every connection at once, as a server that
// dies or a network that fails would.
class TRelay {
 public:
  // Each accepted connection gets a second one to target, a port on loopback, and two threads, one
  // for each direction.
  explicit TRelay(int target) : target_(target) {
    fd_ = ListenOn("127.0.0.1", port_);
    accepter_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(target_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          ::close(c);
          ::close(up);
          // Without a server behind it the client's connection is closed, and the relay goes on
          // accepting.
          continue;
        }
        // Cut walks fds_ from the test's thread while this one adds to it. Both ends go in under
        // one lock, so Cut never finds half a pair.
        std::lock_guard lock(mu_);
        fds_.push_back(c);
        fds_.push_back(up);
        pumps_.emplace_back([c, up] { Pump(c, up); });
        pumps_.emplace_back([c, up] { Pump(up, c); });
      }
    });
  }
  ~TRelay() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The accepter ends first, so that no new pair turns up after Cut. The descriptors are closed
    // only after the pumps are joined; closed earlier, their numbers could be given out again
    // while a pump still reads from them.
    accepter_.join();
    Cut();
    for (auto& t : pumps_) t.join();
    for (int fd : fds_) ::close(fd);
  }
  // Shuts the connections down without closing them: blocked recv calls return at once and the
  // descriptors stay valid for the pumps. The listening socket is left alone, so a connection made
  // afterwards is relayed again.
  void Cut() {
    std::lock_guard lock(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  int Port() const { return port_; }

 private:
  // Copies one direction until the end of the stream or an error, then shuts down the other
  // socket. The opposite pump reads from that socket, so the end of one direction ends both.
  static void Pump(int from, int to) {
    char buf[16384];
    for (;;) {
      ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) break;
      // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would otherwise
      // end the test program.
      if (::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(to, SHUT_RDWR);
  }
  int target_;
  int fd_ = -1, port_ = 0;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
  std::thread accepter_;
};

// The database is made once for the suite, while each test starts a web server with the limits it
// is about. Post and Login go through the HTTP client and wait for the reply; tests that need many
// requests at once, or a chosen client address, use TRawClient.
class WorkersTest : public webtest::TServerFixture<WorkersTest> {
 protected:
  WorkersTest() : TServerFixture("workers") {}

  static void SetUpTestSuite() {
    // This runs before SetUp has checked for a server, so it has to leave by itself when there is
    // none.
    if (!testdb::ServerConfigured()) return;
    db_ = new testdb::TTestDatabase("websrv_workers");
    db_->Exec("CREATE TABLE CLIENTES (CODIGO INTEGER, CIDADE VARCHAR(30), UF CHAR(2))");
    db_->Exec("INSERT INTO CLIENTES VALUES (1, 'SAO PAULO', 'SP')");
    // Busy for a while: a loop of N steps, then one row.
    db_->Exec("CREATE PROCEDURE SPIN (N INTEGER) RETURNS (I INTEGER) AS BEGIN I = 0; "
              "WHILE (I < N) DO I = I + 1; SUSPEND; END");
  }

  // An empty password stands for the run's own, so a test cannot send an empty one through here;
  // the same holds for Login.
  std::string Post(const std::string& sql, const std::string& db = "demo", const std::string& password = "") {
    TIdHTTP http;
    return http.Post(server_->Url("/ixirwebserver.dll/sql"),
                     {"z=false", "db=" + db, "u=" + User(), "p=" + (password.empty() ? Password() : password),
                      "q=" + sql});
  }
  std::string Login(const std::string& db, const std::string& password = "") {
    TIdHTTP http;
    return http.Post(server_->Url("/ixirwebserver.dll/login"),
                     {"db=" + db, "u=" + User(), "p=" + (password.empty() ? Password() : password)});
  }
  // The run's Firebird server: its process is there and it answers.
  static void ExpectFirebirdAlive() {
    // Signal 0 is not delivered: kill only tells whether the process exists. Without the variable
    // only the attach below is checked.
    if (const char* pid = std::getenv("CARVINA_FB_PID")) {
      EXPECT_EQ(::kill(std::atoi(pid), 0), 0);
    }
    TIBDatabase conn;
    // Attaches directly, past the web server and its pool, so that an old attachment cannot hide a
    // server that has stopped.
    db_->Configure(conn);
    EXPECT_NO_THROW(conn.SetConnected(true));
  }
};

// Gives terms conditions joined by terms - 1 ORs: OrChain(3) ends in 1 = 2 OR 1 = 3 OR 1 = 4. None
// is true, so a statement that is let through returns no row.
std::string OrChain(int terms) {
  std::string sql = "SELECT 1 FROM RDB$DATABASE WHERE 1 = 2";
  for (int i = 1; i < terms; ++i) sql += " OR 1 = " + std::to_string(i + 2);
  return sql;
}

// Holds ones - 1 plus signs: SumOfOnes(3) is SELECT 1+1+1, two operators.
std::string SumOfOnes(int ones) {
  std::string sql = "SELECT 1";
  for (int i = 1; i < ones; ++i) sql += "+1";
  return sql + " FROM RDB$DATABASE";
}

// --- Statements that would kill the database server -----------------------

TEST_F(WorkersTest, StatementsOverTheBoundsGetAPageNamingTheLimitAndFirebirdLives) {
  // Bodies as large as an administrator may allow: the default body limit
  // alone already turns the longest of these away.
  Start({"--max-body", "16777216"});
  // A city takes some 50 bytes, so 30 000 of them make about 1.5 million, past the 1048576
  // allowed. They also hold 59 999 operators, far over that limit, yet the length is what the page
  // names: it is checked first.
  std::string cities = "SELECT * FROM CLIENTES";
  for (int i = 0; i < 30000; ++i)
    cities += std::string(i ? "\r\nor" : "\r\nWHERE") + " ((CIDADE = 'CIDADE " + std::to_string(i) +
              "')\r\nAND (UF  = 'SP'))";
  struct Case {
    const char* name;
    std::string sql;
    std::string message;
  };
  const Case cases[] = {
      // About 21 000 of these crash a Firebird 3 server.
      {"30 000 OR terms", OrChain(30000),
       "The statement holds 29999 AND, OR and arithmetic operators, more than the limit of 5000"},
      {"a sum of 30 000 ones", SumOfOnes(30001),
       "The statement holds 30000 AND, OR and arithmetic operators, more than the limit of 5000"},
      {"30 000 parentheses", "SELECT " + std::string(30000, '(') + "1" + std::string(30000, ')') +
                                 " FROM RDB$DATABASE",
       "The statement nests parentheses 30000 deep, more than the limit of 200"},
      {"the city report of 30 000 cities", cities, "The statement is " + std::to_string(cities.size()) +
                                                       " bytes long, more than the limit of 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = Clock::now();
    const std::string page = Post(c.sql);
    ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 300);
    EXPECT_EQ(PageMessage(page), c.message);
    EXPECT_LT(SecondsSince(t0), 5.0);  // refused, not parsed by Firebird
    // Asked after each statement, so that a crash is pinned on the one that caused it.
    ExpectFirebirdAlive();
  }
  // A refusal goes out with status 200 like other error pages; in the log the word refused sets it
  // apart.
  EXPECT_NE(server_->Log().find("kind=select status=200 refused"), std::string::npos) << server_->Log();
  // The server serves on.
  EXPECT_EQ(ReadXmlPacket(Post("SELECT * FROM CLIENTES"))->RowCount(), 1u);
}

TEST_F(WorkersTest, TheStatementBoundsAreTheAdministratorsToSet) {
  Start({"--max-statement-terms", "100", "--max-statement-bytes", "3000"});
  // Both sides of the limit: 101 terms hold 100 operators and pass, 102 hold 101 and do not.
  // Either is some 1100 bytes long, so the limit of 3000 bytes plays no part.
  EXPECT_FALSE(IsErrorPage(Post(OrChain(101)))) << "100 operators";
  const std::string over = Post(OrChain(102));
  EXPECT_EQ(PageMessage(over), "The statement holds 101 AND, OR and arithmetic operators, more than the limit of 100");
  // The literal alone has 3000 characters, so the text around it takes the statement over the
  // limit, with a single comparison and no operators to count.
  const std::string longOne = "SELECT 1 FROM RDB$DATABASE WHERE 'A' = '" + std::string(3000, 'A') + "'";
  EXPECT_EQ(PageMessage(Post(longOne)), "The statement is " + std::to_string(longOne.size()) +
                                            " bytes long, more than the limit of 3000 bytes");
}

// The server heeds a cancel only between its steps, and a prepare is one:
// the limit holds all the same.
TEST_F(WorkersTest, TheStatementTimeLimitCoversTheLongPrepare) {
  // The depth limit is raised because the default of 200 would refuse the 18 000 parentheses
  // before Firebird saw them.
  Start({"--statement-timeout", "1", "--max-statement-depth", "100000"});
  // Some seven seconds of parsing for Firebird, and under what crashes it
  // (22 500 pass).
  const std::string sql = "SELECT " + std::string(18000, '(') + "1" + std::string(18000, ')') + " FROM RDB$DATABASE";
  const auto t0 = Clock::now();
  const std::string page = Post(sql);
  const double took = SecondsSince(t0);
  ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 300);
  EXPECT_EQ(PageMessage(page), "The statement was cancelled: it ran longer than the limit of 1 s");
  // Less than the whole parse takes, so a reply in this time did not wait for the prepare to
  // finish.
  EXPECT_LT(took, 5.0);
  EXPECT_NE(server_->Log().find("kind=select status=200 cancelled"), std::string::npos) << server_->Log();
  EXPECT_FALSE(IsErrorPage(Post("SELECT * FROM CLIENTES")));
  ExpectFirebirdAlive();
}

TEST_F(WorkersTest, ADatabaseServerThatGoesAwayIsToldApartFromATimeOut) {
  TRelay relay(std::stoi(testdb::Server().port));
  // Thirty seconds, so that the time-out cannot be what ends a statement cut after a second and a
  // half. The alias takes only the path of the database; host and port are the relay's.
  Start({"--statement-timeout", "30", "--alias",
         "relayed=127.0.0.1/" + std::to_string(relay.Port()) + ":" + db_->Path()});
  std::string page;
  std::thread client([&] {
    // A cross join of four copies of a system table, which runs far beyond the moment of the cut.
    page = Post("SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D", "relayed");
  });
  // Time for the attach and the prepare, so that the cut meets a running statement.
  std::this_thread::sleep_for(milliseconds(1500));
  const auto t0 = Clock::now();
  relay.Cut();
  // The client's thread writes page, so nothing may read it before the join.
  client.join();
  EXPECT_LT(SecondsSince(t0), 5.0);
  ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 300);
  const std::string message = PageMessage(page);
  // Only the start is compared, since the text of the database client follows it.
  EXPECT_EQ(message.rfind("The database server closed the connection while it ran the statement (it may have stopped): ", 0),
            0u)
      << message;
  EXPECT_EQ(message.find("cancelled"), std::string::npos) << message;
  EXPECT_NE(server_->Log().find("kind=select status=200 lost"), std::string::npos) << server_->Log();
}

// --- Hosts ----------------------------------------------------------------

TEST_F(WorkersTest, DatabasesAreReachedOnlyOnTheHostsAllowed) {
  TSilentHost other("127.0.0.3");
  Start({}, false);
  // The port is what stands between the slash and the colon: in host/40123:/db the slash is at 4
  // and the colon at 10, which gives the 10 - 4 - 1 = 5 characters from 5 on.
  const std::string port = other.Database().substr(other.Database().find('/') + 1,
                                                   other.Database().find(':') - other.Database().find('/') - 1);
  // Loopback by default: the run's server serves, another host is never
  // knocked at, however it is written.
  EXPECT_FALSE(IsErrorPage(Post("SELECT * FROM CLIENTES", db_->DatabaseName())));
  // The same host with its port, without one, as an inet URL and as an IPv4 address mapped into
  // IPv6, then a host name that is not on the list.
  for (const std::string& db : {other.Database(), std::string("127.0.0.3:/db/x.fdb"), "inet://127.0.0.3:" + port + "//db/x.fdb",
                                std::string("[::ffff:127.0.0.3]:/db/x.fdb"), "db.example/" + port + ":/db/x.fdb"}) {
    SCOPED_TRACE(db);
    EXPECT_EQ(PageMessage(Post("SELECT 1 FROM RDB$DATABASE", db)), "This web server opens no databases on that host");
    EXPECT_EQ(PageMessage(Login(db)), "This web server opens no databases on that host");
  }
  // The page alone would not prove it: this shows that not even a TCP connection was made.
  EXPECT_EQ(other.Accepted(), 0);
  // Named by the administrator, it is reached; loopback then is not, unless
  // named as well.
  server_.reset();
  // The silent host will not answer the login below, so a short connect time-out keeps the test
  // short.
  Start({"--db-host", "127.0.0.3", "--connect-timeout", "1"}, false);
  // The reply does not matter here, only that the host was knocked at.
  Login(other.Database());
  EXPECT_GT(other.Accepted(), 0);
  EXPECT_EQ(PageMessage(Post("SELECT 1 FROM RDB$DATABASE", db_->DatabaseName())),
            "This web server opens no databases on that host");
}

TEST_F(WorkersTest, ASilentHostHoldsAWorkerOnlyForTheConnectTimeout) {
  TSilentHost silent("127.0.0.2");
  Start({"--db-host", "127.0.0.2", "--connect-timeout", "2"}, false);
  // Both kinds of request open an attachment, and the limit has to hold for each.
  for (bool login : {true, false}) {
    SCOPED_TRACE(login ? "login" : "sql");
    const auto t0 = Clock::now();
    const std::string page = login ? Login(silent.Database()) : Post("SELECT 1 FROM RDB$DATABASE", silent.Database());
    const double took = SecondsSince(t0);
    EXPECT_EQ(PageMessage(page), "The database server cannot be reached") << page;
    // Near the 2 s of the time-out: a quicker reply would mean that the connection failed outright
    // and the wait was not tested.
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 6.0);
  }
  EXPECT_GT(silent.Accepted(), 0);
  EXPECT_NE(server_->Log().find("kind=login status=200 unreachable"), std::string::npos) << server_->Log();
}

TEST_F(WorkersTest, EightSilentHostsNamedWithoutALoginKeepNoOneElseWaiting) {
  std::vector<std::unique_ptr<TSilentHost>> hosts;
  // Loopback has to be named as well: once a host is given, the default no longer holds, and the
  // good requests below go there.
  std::vector<std::string> args = {"--db-host", "127.0.0.1"};
  for (int i = 0; i < 8; ++i) {
    hosts.push_back(std::make_unique<TSilentHost>("127.0.0." + std::to_string(20 + i)));
    args.push_back("--db-host");
    args.push_back("127.0.0." + std::to_string(20 + i));
  }
  Start(args, false);
  // From eight addresses, as many logins as the server has workers each,
  // with made-up names, each to its silent host.
  std::vector<std::unique_ptr<TRawClient>> attackers;
  for (int a = 0; a < 8; ++a)
    for (int i = 0; i < 32; ++i) {
      // The second argument is the address the client connects from, which is what the server's
      // shares go by. Eight addresses with 32 logins each make 256 requests.
      attackers.push_back(std::make_unique<TRawClient>(Port(), "127.0.1." + std::to_string(1 + a)));
      attackers.back()->Send(TRawClient::LoginPost(hosts[a]->Database(), "X" + std::to_string(i), "x"));
    }
  std::this_thread::sleep_for(milliseconds(500));
  int knocked = 0;
  for (auto& h : hosts) knocked += h->Accepted();
  // Without this the test could pass with the logins still unread and no worker held.
  EXPECT_GE(knocked, 8);  // they are at work
  const auto t0 = Clock::now();
  EXPECT_EQ(Login(db_->DatabaseName()), "true");
  EXPECT_LT(SecondsSince(t0), 3.0) << "a login waited behind the silent hosts";
  const auto t1 = Clock::now();
  EXPECT_EQ(ReadXmlPacket(Post("SELECT * FROM CLIENTES", db_->DatabaseName()))->RowCount(), 1u);
  EXPECT_LT(SecondsSince(t1), 3.0) << "a SELECT waited behind the silent hosts";
  // And the server stops without waiting for them all.
  const auto t2 = Clock::now();
  // The raw clients are still connected and their logins unanswered at this point.
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_LT(SecondsSince(t2), 10.0);
}

// --- Shares ---------------------------------------------------------------

TEST_F(WorkersTest, RequestsOnAPooledAttachmentTakeTheirAddresssShareOnly) {
  // With no worker in reserve, the share of 2 out of 4 is all that can keep workers free for
  // another address.
  Start({"--threads", "4", "--work-per-address", "2", "--attach-per-address", "1", "--reserve-workers", "0",
         "--statement-timeout", "3"});
  // Four pooled attachments, made at once from four addresses: what follows
  // from one address needs no attach.
  std::vector<std::unique_ptr<TRawClient>> warm;
  for (int i = 0; i < 4; ++i) {
    warm.push_back(std::make_unique<TRawClient>(Port(), "127.0.2." + std::to_string(1 + i)));
    // Long enough for the four to overlap: run one after another they could share a single
    // attachment.
    warm.back()->Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM SPIN(300000)"));
  }
  for (auto& c : warm) ASSERT_EQ(TRawClient::Status(c->ReadAll()), 200);
  TRawClient stats(Port());
  stats.Send("GET /stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // Confirms the warm-up: with fewer idle attachments the limit on attaches could hold the
  // requests back, and the share of the work would go untested.
  ASSERT_NE(TRawClient::Body(stats.ReadAll()).find("\"idle\":4,"), std::string::npos);
  std::vector<std::unique_ptr<TRawClient>> busy;
  for (int i = 0; i < 8; ++i) {
    busy.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.7"));
    // More steps than three seconds allow, so each of these holds its worker until the time-out.
    busy.back()->Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM SPIN(2000000000)"));
  }
  std::this_thread::sleep_for(milliseconds(500));
  TRawClient other(Port(), "127.0.0.8");
  const auto t0 = Clock::now();
  other.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM CLIENTES"));
  const std::string reply = other.ReadAll(milliseconds(20000));
  EXPECT_EQ(TRawClient::Status(reply), 200);
  EXPECT_FALSE(IsErrorPage(TRawClient::Body(reply))) << reply.substr(0, 300);
  // The busy statements began half a second before t0 and end after 3 s, so waiting for one of
  // them would take about 2.5 s.
  EXPECT_LT(SecondsSince(t0), 2.0) << "another address waited for the workers of one";
}

TEST_F(WorkersTest, OneUserFromManyAddressesTakesTheUsersShareOnly) {
  const char* sysdba = std::getenv("CARVINA_FB_SYSDBA_PASSWORD");
  // The test needs a second user who can read the table, and SYSDBA is the one a Firebird server
  // has.
  CARVINA_REQUIRE(sysdba ? "" : "CARVINA_FB_SYSDBA_PASSWORD not set");
  Start({"--threads", "4", "--work-per-user", "2", "--reserve-workers", "0", "--statement-timeout", "3"});
  std::vector<std::unique_ptr<TRawClient>> busy;
  for (int i = 0; i < 6; ++i) {
    // Each from an address of its own, so that no address comes near its share and only the user's
    // share can hold them back.
    busy.push_back(std::make_unique<TRawClient>(Port(), "127.0.4." + std::to_string(1 + i)));
    busy.back()->Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM SPIN(2000000000)"));
  }
  std::this_thread::sleep_for(milliseconds(1000));
  TRawClient other(Port(), "127.0.4.100");
  const auto t0 = Clock::now();
  // From a new address too, on the same database: what differs from the busy requests is the user.
  other.Send(TRawClient::SqlPost("demo", "SYSDBA", sysdba, "SELECT * FROM CLIENTES"));
  const std::string reply = other.ReadAll(milliseconds(20000));
  EXPECT_FALSE(IsErrorPage(TRawClient::Body(reply))) << reply.substr(0, 300);
  EXPECT_LT(SecondsSince(t0), 2.0) << "another user waited for the workers of one";
}

TEST_F(WorkersTest, AnAddressWithNothingAtWorkFindsAReservedWorker) {
  // One worker for anyone, one kept for newcomers; each address may hold
  // both.
  Start({"--threads", "2", "--reserve-workers", "1", "--work-per-address", "8", "--statement-timeout", "3"});
  const std::string slow = "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D";
  // Shows that the alias works and leaves an attachment in the pool before the workers are taken.
  ASSERT_FALSE(IsErrorPage(Post("SELECT 1 FROM RDB$DATABASE")));
  std::vector<std::unique_ptr<TRawClient>> busy;
  // Four statements for two workers: the address may hold 8, so its own share would let it take
  // both.
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.9"));
    busy.back()->Send(TRawClient::SqlPost("demo", User(), Password(), slow));
  }
  std::this_thread::sleep_for(milliseconds(500));
  const auto t0 = Clock::now();
  TRawClient other(Port(), "127.0.0.10");
  other.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM CLIENTES"));
  EXPECT_EQ(TRawClient::Status(other.ReadAll(milliseconds(20000))), 200);
  EXPECT_LT(SecondsSince(t0), 2.0) << "the newcomer waited for the busy address";
  // The busy address itself waited its turn: its statements end one by one
  // at their limit, not two at a time.
  int cancelled = 0;
  // Read to the end one by one. Four statements of 3 s in turn take about 12 s, which the 30 s
  // allowed for each read leaves room for.
  for (auto& c : busy) cancelled += PageMessage(TRawClient::Body(c->ReadAll(milliseconds(30000)))).find("cancelled") != std::string::npos;
  EXPECT_EQ(cancelled, 4);
}

TEST_F(WorkersTest, RefusedLoginsFromManyAddressesKeepNoOneWaiting) {
  Start({"--threads", "8"});
  // An attachment of the good user idles in the pool.
  ASSERT_FALSE(IsErrorPage(Post("SELECT * FROM CLIENTES")));
  std::vector<std::unique_ptr<TRawClient>> bad;
  for (int a = 0; a < 40; ++a)
    for (int i = 0; i < 4; ++i) {
      // Forty addresses with four logins each, so that no single address stands out, and 160
      // refusals for 8 workers.
      bad.push_back(std::make_unique<TRawClient>(Port(), "127.0.3." + std::to_string(1 + a)));
      bad.back()->Send(TRawClient::LoginPost("demo", User(), "wrong" + std::to_string(i)));
    }
  std::this_thread::sleep_for(milliseconds(300));
  const auto t0 = Clock::now();
  // Login asks the database each time and the SELECT may use the pooled attachment, so both ways
  // are tried against the crowd.
  EXPECT_EQ(Login("demo"), "true");
  EXPECT_FALSE(IsErrorPage(Post("SELECT * FROM CLIENTES")));
  EXPECT_LT(SecondsSince(t0), 2.0) << "a good login and SELECT waited behind refused logins";
  // Firebird answers refusals that come in a crowd only after seconds each:
  // the first ones have come back as refusals.
  EXPECT_EQ(TRawClient::Body(bad.front()->ReadAll(milliseconds(20000))), "false");
}

TEST_F(WorkersTest, SpellingsOfOneDatabaseShareOnePoolKey) {
  Start({}, false);
  const std::string dsn = db_->DatabaseName();  // host/port:path
  // The name is cut at its first colon: host and port before it, the path after it.
  const std::string hostPort = dsn.substr(0, dsn.find(':'));
  const std::string path = dsn.substr(dsn.find(':') + 1);
  const std::string port = hostPort.substr(hostPort.find('/') + 1);
  std::string slashes = path;
  // Changes the last slash only: /data/x.fdb becomes /data//./x.fdb, which is still the same file.
  slashes.replace(slashes.rfind('/'), 1, "//./");
  // In turn: the name as it is, the host in capitals, a doubled slash before the path, the path
  // with the extra slashes and dot, and blanks at the end.
  for (const std::string& db : {dsn, "LOCALHOST/" + port + ":" + path, "localhost/" + port + ":/" + path,
                                hostPort + ":" + slashes, dsn + "   "}) {
    SCOPED_TRACE(db);
    ASSERT_EQ(ReadXmlPacket(Post("SELECT * FROM CLIENTES", db))->RowCount(), 1u);
  }
  TRawClient c(Port());
  c.Send("GET /stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string stats = TRawClient::Body(c.ReadAll());
  EXPECT_NE(stats.find("\"keys\":1,"), std::string::npos) << stats;
  // The five SELECTs came one after another, so with a shared key the first one's attachment
  // served them all.
  EXPECT_NE(stats.find("\"attached\":1,"), std::string::npos) << stats;
}

// --- What a database that cannot be opened tells ---------------------------

TEST_F(WorkersTest, WithoutAliasesEveryDatabaseThatCannotBeOpenedGivesOneText) {
  Start({}, false);
  const std::string dir = testdb::Server().dbDir;
  // The same words for a missing file and a wrong password, so the reply does not tell a client
  // which paths exist on the server.
  const std::string one = "The database cannot be opened with this name, user name and password";
  struct Case {
    const char* name;
    std::string db, password;
  };
  const Case cases[] = {
      {"no such file", testdb::Dsn(dir + "/not-there.fdb"), ""},
      {"a folder", testdb::Dsn(dir), ""},
      {"no database", testdb::Dsn(logPath_), ""},
      {"a wrong password", db_->DatabaseName(), "wrong-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageMessage(Post("SELECT 1 FROM RDB$DATABASE", c.db, c.password)), one);
    // A login has no text for these cases; it answers false, as it does for any refused login.
    EXPECT_EQ(Login(c.db, c.password), "false");
  }
  // A server that is not there says so, without the network's details.
  int port = 0;
  ::close(ListenOn("127.0.0.1", port));
  // The port was listened on and closed again just now, so nothing should answer there and the
  // connection is refused at once.
  const std::string closed = "127.0.0.1/" + std::to_string(port) + ":/db/x.fdb";
  EXPECT_EQ(PageMessage(Post("SELECT 1 FROM RDB$DATABASE", closed)), "The database server cannot be reached");
  // Unlike the cases above, a login gets the page here: false would blame the password for a
  // server that is down.
  EXPECT_EQ(PageMessage(Login(closed)), "The database server cannot be reached");
}

}  // namespace
}  // namespace carvina
