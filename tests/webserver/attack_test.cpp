// The real xir-webserver, against the real Firebird server of the run, as
// an attacker would try it: each test starts a server with the bound under
// test set small and shows that it holds.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "data/Utils.h"
#include "platform/db/packet_xml.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/webserver/raw_client.h"
#include "tests/webserver/server_fixture.h"
#include "tests/webserver/test_util.h"
#include "tools/seed/seed_db.h"
#include "tools/webserver/backend_ib.h"

namespace carvina {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using webtest::IsErrorPage;
using webtest::PageMessage;
using webtest::TRawClient;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A TCP port that accepts connections and closes them at once, counting
// them: a "Firebird server" that shows whether anything tried to reach it.
class TTrapPort {
 public:
  TTrapPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        if (stop_) {
          ::close(c);
          return;
        }
        ++accepted_;
        ::close(c);
      }
    });
  }
  ~TTrapPort() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AttackTest : public webtest::TServerFixture<AttackTest> {
 protected:
  AttackTest() : TServerFixture("attack") {}

  static void SetUpTestSuite() {
    if (!testdb::ServerConfigured()) return;
    db_ = new testdb::TTestDatabase("websrv_attack");
    TSeedSettings s;
    s.Customers = 300;
    s.OrdersPerCustomer = 1;
    s.Seed = 11;
    s.Today = Date();
    TSeedGenerator gen(s);
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    FillSeedDatabase(conn, gen, 1000, {}, 2);
  }

  std::string Url(const std::string& path) const { return server_->Url(path); }

  std::string Post(const std::string& sql, const std::string& db = "demo", std::string user = "",
                   std::string password = "") {
    if (user.empty()) user = User();
    if (password.empty()) password = Password();
    TIdHTTP http;
    return http.Post(Url("/ixirwebserver.dll/sql"),
                     {"z=false", "db=" + db, "u=" + user, "p=" + password, "q=" + sql});
  }
  std::string Login(const std::string& db, const std::string& user, const std::string& password) {
    TIdHTTP http;
    return http.Post(Url("/ixirwebserver.dll/login"), {"db=" + db, "u=" + user, "p=" + password});
  }
  static TPacketPtr Direct(const std::string& sql) {
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    return testdb::FetchAll(conn, sql);
  }
  static std::string Name(int code) {
    TCell c = Direct("SELECT NOME_POPULAR FROM CLIENTES WHERE CODIGO = " + std::to_string(code))->Cell(0, 0);
    std::string name = c.Null ? "<null>" : std::string(c.Bytes);
    while (!name.empty() && name.back() == ' ') name.pop_back();  // CHAR pads
    return name;
  }
};

// --- No one in -----------------------------------------------------------

TEST_F(AttackTest, ALocalFileIsNeverOpenedWhateverThePassword) {
  Start({}, false);
  // Without a host the client library would open the file itself, with
  // its embedded engine and no password check.
  for (const std::string& db : {db_->Path(), std::string("localhost_not_a_host") + db_->Path(),
                                 "C:" + db_->Path(), "./" + db_->Path().substr(1)}) {
    SCOPED_TRACE(db);
    for (const char* user : {"SYSDBA", "ANYONE"}) {
      std::string page = Post("SELECT COUNT(*) FROM CLIENTES", db, user, "guess");
      ASSERT_TRUE(IsErrorPage(page)) << page;
      EXPECT_EQ(page.find(db_->Path()), std::string::npos) << page;
      std::string login = Login(db, user, "guess");
      EXPECT_NE(login, "true");
      EXPECT_EQ(login.find(db_->Path()), std::string::npos) << login;
    }
  }
  // The server's own form still serves.
  EXPECT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM CLIENTES", db_->DatabaseName())));
  // Below the name check, the attachment itself goes through the remote
  // provider only.
  TIBAttachmentFactory factory;
  EXPECT_THROW(factory.Attach(db_->Path(), "SYSDBA", "guess"), EIBError);
}

TEST_F(AttackTest, WithAliasesOnlyTheNamedDatabasesServe) {
  Start({});
  EXPECT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM CLIENTES")));
  for (const std::string& db : {db_->DatabaseName(), testdb::Dsn(testdb::Server().dbDir + "/other.fdb")}) {
    std::string page = Post("SELECT COUNT(*) FROM CLIENTES", db);
    EXPECT_EQ(PageMessage(page), "Unknown database: this web server serves only its named databases");
  }
}

TEST_F(AttackTest, APooledAttachmentDoesNotOutliveAPasswordChange) {
  const char* sysdba = std::getenv("CARVINA_FB_SYSDBA_PASSWORD");
  CARVINA_REQUIRE(sysdba ? "" : "CARVINA_FB_SYSDBA_PASSWORD not set");
  const std::string user = "WSREV" + std::to_string(getpid());
  TIBDatabase admin;
  admin.SetDatabaseName(db_->DatabaseName());
  admin.Params().Add("user_name=SYSDBA");
  admin.Params().Add(std::string("password=") + sysdba);
  admin.SetLoginPrompt(false);
  admin.SetConnected(true);
  try {
    testdb::Execute(admin, "DROP USER " + user);
  } catch (const EIBError&) {
  }
  testdb::Execute(admin, "CREATE USER " + user + " PASSWORD 'first1'");
  Start({"--pool-max-age-seconds", "2", "--idle-seconds", "600"});
  const std::string sql = "SELECT 1 FROM RDB$DATABASE";
  ASSERT_FALSE(IsErrorPage(Post(sql, "demo", user, "first1")));
  testdb::Execute(admin, "ALTER USER " + user + " PASSWORD 'second2'");
  const auto changed = Clock::now();
  // Used all the time, as a busy client would, which kept it alive before.
  // Attachments live 2 s here; the wait allows for a refusal that a loaded
  // machine answers slowly.
  double refusedAfter = -1;
  while (SecondsSince(changed) < 20) {
    if (IsErrorPage(Post(sql, "demo", user, "first1"))) {
      refusedAfter = SecondsSince(changed);
      break;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_GE(refusedAfter, 0) << "the old password still works 20 s after the change";
  EXPECT_FALSE(IsErrorPage(Post(sql, "demo", user, "second2")));
  server_.reset();
  testdb::Execute(admin, "DROP USER " + user);
}

TEST_F(AttackTest, ANulByteInAFieldIsRefused) {
  Start({});
  Direct("SELECT 1 FROM RDB$DATABASE");
  const std::string before = Name(2);
  const std::string body =
      "z=false&db=demo&u=" + User() + "&p=" + Password() +
      "&q=UPDATE+CLIENTES+SET+NOME_POPULAR%3D%27X%27+WHERE+1%3D1%00+AND+CODIGO%3D2&";
  TRawClient c(Port());
  c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", body));
  std::string reply = c.ReadAll();
  EXPECT_EQ(TRawClient::Status(reply), 400) << reply;
  EXPECT_EQ(Direct("SELECT COUNT(*) FROM CLIENTES WHERE NOME_POPULAR = 'X'")->Cell(0, 0).Int, 0);
  EXPECT_EQ(Name(2), before);
}

TEST_F(AttackTest, ALongUserNameIsRefusedBeforeAnyAttach) {
  // The Firebird 3 server aborts on such a name: the alias points at a
  // port that only counts who knocks, never at the run's server.
  TTrapPort trap;
  Start({"--alias", "trap=127.0.0.1/" + std::to_string(trap.Port()) + ":/db/x.fdb"}, false);
  const std::string names[] = {std::string(32, 'A'), std::string(40, 'B'), std::string(16, '\xC9'),
                               std::string(11, '\x80')};  // 11 euro signs: 33 bytes as UTF-8
  for (const std::string& name : names) {
    EXPECT_EQ(Login("trap", name, "x"), "false");
    std::string page = Post("SELECT 1 FROM RDB$DATABASE", "trap", name, "x");
    EXPECT_TRUE(IsErrorPage(page));
    EXPECT_EQ(PageMessage(page), "The user name is longer than 31 bytes");
  }
  EXPECT_EQ(trap.Accepted(), 0);
  // A name of 31 bytes does go out (and meets the trap): the trap sees it.
  Login("trap", std::string(31, 'A'), "x");
  EXPECT_GT(trap.Accepted(), 0);
}

TEST_F(AttackTest, ALoginToADatabaseServerThatIsDownSaysItIsUnreachable) {
  int closedPort;
  {
    TTrapPort gone;
    closedPort = gone.Port();
  }
  Start({"--alias", "down=127.0.0.1/" + std::to_string(closedPort) + ":/db/x.fdb"}, false);
  std::string reply = Login("down", "ANA", "x");
  EXPECT_NE(reply, "false");  // which the module shows as a wrong password
  ASSERT_TRUE(IsErrorPage(reply)) << reply;
  EXPECT_EQ(PageMessage(reply).rfind("The database server cannot be reached", 0), 0u) << reply;
}

// --- Stays up ------------------------------------------------------------

TEST_F(AttackTest, SlowClientsNeitherStarveOthersNorOutliveTheDeadline) {
  Start({"--threads", "4", "--request-seconds", "2", "--per-address", "100"});
  // Forty clients that send their request a byte at a time.
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.3"));
    slow.back()->Send("POST /ixirwebserver.dll/sql HTTP/1.1\r\nHost: x\r\n");
  }
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    for (int s = 0; s < 60 && !stop; ++s) {
      for (auto& c : slow) c->Send("X");
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  const auto t0 = Clock::now();
  std::string reply = Post("SELECT COUNT(*) FROM CLIENTES");
  const double answered = SecondsSince(t0);
  EXPECT_FALSE(IsErrorPage(reply)) << reply;
  EXPECT_LT(answered, 2.0) << "a good request waited behind the slow clients";
  // Each slow client is cut at the deadline, though it keeps sending.
  int closed = 0;
  for (auto& c : slow) closed += c->ClosedWithin(milliseconds(4000)) ? 1 : 0;
  stop = true;
  dribble.join();
  EXPECT_EQ(closed, 40);
}

TEST_F(AttackTest, AStopClosesIdleAndSlowConnectionsAndEndsTheWorkUnderWay) {
  Start({"--request-seconds", "60", "--pool-per-key", "1", "--pool-wait-seconds", "60"});
  std::vector<std::unique_ptr<TRawClient>> open;
  for (int i = 0; i < 10; ++i) {
    open.push_back(std::make_unique<TRawClient>(Port()));
    if (i % 2) open.back()->Send("POST /x/sql HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nz=");
  }
  // A runaway statement, and a request that waits for its attachment.
  for (int i = 0; i < 2; ++i) {
    open.push_back(std::make_unique<TRawClient>(Port()));
    open.back()->Send(TRawClient::SqlPost(
        "demo", User(), Password(), "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D"));
  }
  std::this_thread::sleep_for(milliseconds(500));
  const auto t0 = Clock::now();
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_LT(SecondsSince(t0), 3.0);
  for (auto& c : open) EXPECT_TRUE(c->ClosedWithin(milliseconds(1000)));
}

TEST_F(AttackTest, ConnectionsPerAddressAreBounded) {
  Start({"--per-address", "5"});
  std::vector<std::unique_ptr<TRawClient>> held;
  for (int i = 0; i < 5; ++i) held.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.4"));
  std::this_thread::sleep_for(milliseconds(200));
  TRawClient sixth(Port(), "127.0.0.4");
  sixth.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT 1 FROM RDB$DATABASE"));
  EXPECT_EQ(TRawClient::Status(sixth.ReadAll(milliseconds(3000))), -1) << "the sixth was served";
  // Another address is served all the same.
  TRawClient other(Port(), "127.0.0.5");
  other.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT 1 FROM RDB$DATABASE"));
  EXPECT_EQ(TRawClient::Status(other.ReadAll()), 200);
}

// Idle connections from a few addresses fill the server up to its reserve;
// another address still gets in and is served.
TEST_F(AttackTest, IdleConnectionsOfAFewAddressesLeaveRoomForAnother) {
  Start({"--max-connections", "48", "--per-address", "48"});
  std::vector<std::unique_ptr<TRawClient>> held;
  for (const char* from : {"127.0.0.6", "127.0.0.7", "127.0.0.8"})
    for (int i = 0; i < 48; ++i) held.push_back(std::make_unique<TRawClient>(Port(), from));
  std::this_thread::sleep_for(milliseconds(300));
  for (const char* from : {"127.0.0.9", "127.0.0.10"}) {
    SCOPED_TRACE(from);
    TRawClient other(Port(), from);
    other.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT 1 FROM RDB$DATABASE"));
    EXPECT_EQ(TRawClient::Status(other.ReadAll()), 200);
  }
}

TEST_F(AttackTest, RefusedLoginsDoNotTakeTheWorkersOthersNeed) {
  Start({"--threads", "8"});
  // An attachment of the good user idles in the pool.
  ASSERT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM CLIENTES")));
  std::vector<std::unique_ptr<TRawClient>> bad;
  for (int i = 0; i < 40; ++i) {
    bad.push_back(std::make_unique<TRawClient>(Port(), "127.0.0.6"));
    bad.back()->Send(TRawClient::LoginPost("demo", User(), "wrong" + std::to_string(i)));
  }
  std::this_thread::sleep_for(milliseconds(300));
  const auto t0 = Clock::now();
  std::string reply = Post("SELECT COUNT(*) FROM CLIENTES");
  const double answered = SecondsSince(t0);
  EXPECT_FALSE(IsErrorPage(reply)) << reply;
  EXPECT_LT(answered, 2.0) << "a good request waited behind refused logins";
  // The first refusals have come back as refusals.
  std::string first = bad.front()->ReadAll(milliseconds(20000));
  EXPECT_EQ(TRawClient::Body(first), "false") << first;
}

TEST_F(AttackTest, ARunawayStatementIsCancelledAtItsTimeLimit) {
  Start({"--statement-timeout", "2"});
  const auto t0 = Clock::now();
  std::string page = Post(
      "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D");
  const double took = SecondsSince(t0);
  ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 300);
  EXPECT_EQ(PageMessage(page), "The statement was cancelled: it ran longer than the limit of 2 s");
  EXPECT_LT(took, 6.0);
  // The next request is served.
  EXPECT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM CLIENTES")));
}

// Holds a row lock from outside, as another user in the middle of an edit.
class TRowLock {
 public:
  explicit TRowLock(testdb::TTestDatabase& db, int code) {
    db.Configure(conn_);
    conn_.SetConnected(true);
    tr_.SetDefaultDatabase(&conn_);
    tr_.StartTransaction();
    TIBSQL q(conn_, tr_);
    q.Prepare("UPDATE CLIENTES SET ROTA = ROTA WHERE CODIGO = " + std::to_string(code));
    q.Execute();
  }
  void Release() {
    if (tr_.InTransaction()) tr_.Rollback();
  }
  ~TRowLock() { Release(); }

 private:
  TIBDatabase conn_;
  TIBTransaction tr_;
};

TEST_F(AttackTest, AWriteWaitsForALockOnlyUntilTheLockTimeout) {
  Start({"--lock-timeout", "1"});
  TRowLock lock(*db_, 5);
  const auto t0 = Clock::now();
  std::string page = Post("UPDATE CLIENTES SET NOME_POPULAR = 'WAITED' WHERE CODIGO = 5");
  const double took = SecondsSince(t0);
  ASSERT_TRUE(IsErrorPage(page)) << page;
  EXPECT_NE(PageMessage(page).find("lock"), std::string::npos) << PageMessage(page);
  EXPECT_LT(took, 5.0);
  lock.Release();
  EXPECT_NE(Name(5), "WAITED");
}

TEST_F(AttackTest, AStatementWhoseClientLeftIsCancelledNotCommitted) {
  Start({"--lock-timeout", "30"});
  TRowLock lock(*db_, 6);
  {
    TRawClient c(Port());
    c.Send(TRawClient::SqlPost("demo", User(), Password(),
                               "UPDATE CLIENTES SET NOME_POPULAR = 'GONE' WHERE CODIGO = 6"));
    std::this_thread::sleep_for(milliseconds(500));
  }  // the client leaves while the update waits for the lock
  std::this_thread::sleep_for(milliseconds(700));
  lock.Release();
  std::this_thread::sleep_for(milliseconds(700));
  EXPECT_NE(Name(6), "GONE");
  EXPECT_NE(server_->Log().find("kind=exec status=200 cancelled"), std::string::npos) << server_->Log();
}

// --- Replies that go out as their rows are fetched ------------------------

// A selectable procedure: n rows of text, then (mode 1) a division by zero;
// in mode 2 each row after the first 2000 takes a while to make.
void CreateRowsThen(testdb::TTestDatabase& db) {
  db.Exec(
      "CREATE OR ALTER PROCEDURE ROWS_THEN (N INTEGER, MODE INTEGER) "
      "RETURNS (I INTEGER, T VARCHAR(80)) AS DECLARE K INTEGER; BEGIN I = 0; "
      "WHILE (I < N) DO BEGIN T = 'row ' || I || ' with some text to fill the reply'; "
      "SUSPEND; I = I + 1; "
      "IF (MODE = 2 AND I > 2000) THEN BEGIN K = 0; WHILE (K < 2000) DO K = K + 1; END END "
      "IF (MODE = 1) THEN I = 1 / (MODE - 1); END");
}

// What a client got of a reply: the status, whether its chunked body
// ended properly, and the body's bytes.
struct TGot {
  int Status = -1;
  bool Chunked = false, Complete = false;
  std::string Bytes;
  Clock::time_point First{};
};

TGot Fetch(int port, const std::string& body, milliseconds limit = milliseconds(30000)) {
  TRawClient c(port);
  c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", body));
  TGot g;
  const std::string reply = c.ReadAll(limit, &g.First);
  g.Status = TRawClient::Status(reply);
  g.Chunked = TRawClient::IsChunked(reply);
  g.Bytes = g.Chunked ? TRawClient::Dechunk(TRawClient::Body(reply), g.Complete) : TRawClient::Body(reply);
  return g;
}

TEST_F(AttackTest, AStreamedReplyIsWholeAndLoads) {
  Start({});
  CreateRowsThen(*db_);
  for (bool z : {false, true}) {
    SCOPED_TRACE(z ? "compressed" : "plain");
    TGot g = Fetch(Port(), EncodeFormBody({z ? "z=true" : "z=false", "db=demo", "u=" + User(),
                                           "p=" + Password(), "q=SELECT * FROM ROWS_THEN(30000, 0)"}));
    EXPECT_EQ(g.Status, 200);
    EXPECT_TRUE(g.Chunked);
    EXPECT_TRUE(g.Complete);
    TPacketPtr p = ReadXmlPacket(z ? webtest::Inflate(g.Bytes) : g.Bytes);
    ASSERT_EQ(p->RowCount(), 30000u);
    EXPECT_EQ(p->Cell(29999, 0).Int, 29999);
    EXPECT_EQ(std::string(p->Cell(12345, 1).Bytes), "row 12345 with some text to fill the reply");
  }
  // A small result still goes whole, with its length.
  TRawClient c(Port());
  c.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM ROWS_THEN(10, 0)"));
  const std::string small = c.ReadAll();
  EXPECT_FALSE(TRawClient::IsChunked(small)) << small.substr(0, 300);
  EXPECT_NE(small.find("Content-Length:"), std::string::npos) << small.substr(0, 300);
  EXPECT_EQ(ReadXmlPacket(TRawClient::Body(small))->RowCount(), 10u);
  // An HTTP/1.0 client could not tell a cut from the end: it gets the
  // reply whole.
  std::string request = TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM ROWS_THEN(30000, 0)");
  request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
  TRawClient old(Port());
  old.Send(request);
  const std::string reply = old.ReadAll();
  EXPECT_FALSE(TRawClient::IsChunked(reply)) << reply.substr(0, 300);
  EXPECT_NE(reply.find("Content-Length:"), std::string::npos) << reply.substr(0, 300);
  EXPECT_EQ(ReadXmlPacket(TRawClient::Body(reply))->RowCount(), 30000u);
}

// After its first bytes the status line is out: a failure can only cut the
// reply. The cut must show to the module's HTTP client, and what came
// before it must not load as a packet, plain or inflated.
TEST_F(AttackTest, AStatementThatFailsAfterItsFirstRowsCutsTheReply) {
  Start({});
  CreateRowsThen(*db_);
  const std::string sql = "SELECT * FROM ROWS_THEN(30000, 1)";
  for (bool z : {false, true}) {
    SCOPED_TRACE(z ? "compressed" : "plain");
    TGot g = Fetch(Port(), EncodeFormBody({z ? "z=true" : "z=false", "db=demo", "u=" + User(),
                                           "p=" + Password(), "q=" + sql}));
    EXPECT_EQ(g.Status, 200);
    EXPECT_TRUE(g.Chunked);
    EXPECT_FALSE(g.Complete);
    EXPECT_GT(g.Bytes.size(), 10000u);  // rows had gone out
    if (z) {
      TMemoryStream in(std::string(g.Bytes)), out;
      EXPECT_THROW(DecompressStream(in, out), Exception);
    } else {
      EXPECT_THROW(ReadXmlPacket(g.Bytes), Exception);
    }
    TIdHTTP http;
    EXPECT_THROW(http.Post(Url("/ixirwebserver.dll/sql"),
                           {z ? "z=true" : "z=false", "db=demo", "u=" + User(), "p=" + Password(), "q=" + sql}),
                 Exception);
  }
  EXPECT_NE(server_->Log().find("kind=select status=200 error cut"), std::string::npos) << server_->Log();
  // The attachment serves the next request.
  EXPECT_EQ(ReadXmlPacket(Post("SELECT * FROM ROWS_THEN(5, 0)"))->RowCount(), 5u);
}

TEST_F(AttackTest, AStreamedStatementPastItsTimeLimitIsCutAfterItsFirstBytesWentOut) {
  Start({"--statement-timeout", "2"});
  CreateRowsThen(*db_);
  const auto t0 = Clock::now();
  TGot g = Fetch(Port(), EncodeFormBody({"z=false", "db=demo", "u=" + User(), "p=" + Password(),
                                         "q=SELECT * FROM ROWS_THEN(2000000, 2)"}));
  const double took = SecondsSince(t0);
  EXPECT_EQ(g.Status, 200);
  EXPECT_FALSE(g.Complete);
  ASSERT_GT(g.Bytes.size(), 10000u);
  // The first rows left long before the statement ended.
  EXPECT_LT(std::chrono::duration<double>(g.First - t0).count(), 1.5);
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 6.0);
  EXPECT_NE(server_->Log().find("status=200 cancelled cut"), std::string::npos) << server_->Log();
  EXPECT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM CLIENTES")));
}

// A client that leaves in the middle of a streamed reply takes its
// statement with it, at once.
TEST_F(AttackTest, AClientThatLeavesAStreamedReplyEndsItsStatement) {
  Start({"--pool-per-key", "1"});
  CreateRowsThen(*db_);
  {
    TRawClient c(Port());
    c.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM ROWS_THEN(2000000, 2)"));
    ASSERT_FALSE(c.ReadAll(milliseconds(1500)).empty());
  }  // gone, with the rows still coming
  const auto t0 = Clock::now();
  while (server_->Log().find("cut") == std::string::npos && SecondsSince(t0) < 20)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LT(SecondsSince(t0), 3.0);
  EXPECT_NE(server_->Log().find("kind=select status=200 cancelled cut"), std::string::npos) << server_->Log();
  EXPECT_EQ(ReadXmlPacket(Post("SELECT * FROM ROWS_THEN(5, 0)"))->RowCount(), 5u);
}

// A client that asks for a large result and reads none of it holds a
// worker, an attachment and a transaction only until the stall limit.
TEST_F(AttackTest, AClientThatReadsNothingLosesItsReplyAndFreesItsAttachment) {
  Start({"--reply-stall-seconds", "1", "--pool-per-key", "1"});
  CreateRowsThen(*db_);
  TRawClient c(Port());
  c.Send(TRawClient::SqlPost("demo", User(), Password(), "SELECT * FROM ROWS_THEN(2000000, 0)"));
  const auto t0 = Clock::now();
  while (server_->Log().find("cut") == std::string::npos && SecondsSince(t0) < 20)
    std::this_thread::sleep_for(milliseconds(100));
  const double took = SecondsSince(t0);
  EXPECT_NE(server_->Log().find("kind=select status=200 cancelled cut"), std::string::npos) << server_->Log();
  EXPECT_LT(took, 10.0);
  // With one attachment for the key, this is answered only when the
  // stalled statement has given its attachment back.
  const auto t1 = Clock::now();
  EXPECT_EQ(ReadXmlPacket(Post("SELECT * FROM ROWS_THEN(5, 0)"))->RowCount(), 5u);
  EXPECT_LT(SecondsSince(t1), 3.0);
  // The client finds its reply cut.
  bool complete = true;
  TRawClient::Dechunk(TRawClient::Body(c.ReadAll(milliseconds(20000))), complete);
  EXPECT_FALSE(complete);
}

TEST_F(AttackTest, ACompressedBodyIsRefused) {
  Start({"--max-body", "100000"});
  // A small gzip body that inflates far past the body limit.
  std::string plain = "z=false&db=demo&u=" + User() + "&p=" + Password() + "&q=SELECT+1+FROM+RDB$DATABASE&" +
                      std::string(20 << 20, 'a');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string gz(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_LT(gz.size(), 100000u);
  TRawClient c(Port());
  c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", gz, "Content-Encoding: gzip\r\n"));
  std::string reply = c.ReadAll();
  EXPECT_EQ(TRawClient::Status(reply), 415) << reply.substr(0, 300);
}

TEST_F(AttackTest, AReplyOverTheLimitGivesAClearErrorPage) {
  Start({"--max-reply", "200000"});
  std::string page = Post("SELECT * FROM CLIENTES");
  ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 200);
  EXPECT_EQ(PageMessage(page),
            "The result is larger than the limit of 200000 bytes; ask for fewer rows or columns");
  TPacketPtr small = ReadXmlPacket(Post("SELECT CODIGO FROM CLIENTES WHERE CODIGO <= 10"));
  EXPECT_EQ(small->RowCount(), 10u);
}

// --- Serves what the module sends -----------------------------------------

TEST_F(AttackTest, BodiesUpToTheLimitServeAndOverItTheTrueLimitIsTold) {
  Start({"--max-body", "65536"});
  // The city report of 120 cities, as the module writes it.
  std::string sql = "SELECT * FROM CLIENTES WHERE ";
  for (int i = 0; i < 120; ++i)
    sql += std::string(i ? " or " : "") + "((CIDADE = 'CIDADE NUMERO " + std::to_string(i) +
           "') AND (UF  = 'SP'))";
  sql += " or ((CIDADE = 'S\xC3O PAULO') AND (UF  = 'SP')) Order by CIDADE,BAIRRO,ENDERECO";
  const std::string body = EncodeFormBody({"z=false", "db=demo", "u=" + User(), "p=" + Password(), "q=" + sql});
  ASSERT_GT(body.size(), 8192u);
  std::string reply = Post(sql);
  ASSERT_FALSE(IsErrorPage(reply)) << reply.substr(0, 300);
  EXPECT_EQ(ReadXmlPacket(reply)->RowCount(),
            Direct("SELECT * FROM CLIENTES WHERE CIDADE = 'S\xC3O PAULO' AND UF = 'SP'")->RowCount());
  TRawClient c(Port());
  c.Send(TRawClient::FormPost("/ixirwebserver.dll/sql", body + std::string(70000, 'a')));
  std::string over = c.ReadAll();
  EXPECT_EQ(TRawClient::Status(over), 400);
  EXPECT_EQ(TRawClient::Body(over), "request body over the limit of 65536 bytes\n");
}

}  // namespace
}  // namespace carvina
