// The real xir-webserver with and without blob readers, against the real
// Firebird server: the reply's byte limit bounds the server's memory either
// way (its peak from /proc), and a statement time-out ends a fetch whose
// blobs the readers read as soon as one that reads them in line.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/db/packet_xml.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/net/http_client.h"
#include "tests/common/fb_test_db.h"
#include "tests/webserver/server_fixture.h"
#include "tests/webserver/test_util.h"

namespace carvina {
namespace {

using Clock = std::chrono::steady_clock;
using webtest::IsErrorPage;
using webtest::PageMessage;

constexpr size_t kMiB = 1u << 20;
constexpr int kSmallRows = 80;       // past the blobs a fetch reads in line before its readers start
constexpr int kLargeRows = 120;
constexpr size_t kLargeBlob = kMiB / 2;  // 60 MiB of them in all
constexpr size_t kHugeBlob = 48 * kMiB;
// The left join keeps the procedure outside: its rows lead. Their width
// keeps the server's batches of rows small, so that the rows come as the
// procedure makes them.
// The rows below 9999, rounds times over, each after a busy loop of some
// 15 ms.
std::string SlowSql(int rounds) {
  return "SELECT B.ID, B.B, S.PAD FROM SLOW_IDS(" + std::to_string(rounds) +
         ") S LEFT JOIN BIG B ON B.ID = S.ID";
}

// A field of /proc/PID/status in bytes (VmHWM, the peak resident size).
size_t ProcBytes(pid_t pid, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
  return 0;
}

class BlobReadersServerTest
    : public webtest::TServerFixture<BlobReadersServerTest, ::testing::TestWithParam<int>> {
 protected:
  BlobReadersServerTest() : TServerFixture("readers") {}

  static void SetUpTestSuite() {
    if (!testdb::ServerConfigured()) return;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks in a quarantine of 256 MiB: the
    // servers this suite starts hand them back at once, so that their
    // resident size shows the memory they hold.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string mine = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    setenv("ASAN_OPTIONS", (options && *options ? std::string(options) + ":" + mine : mine).c_str(), 1);
#endif
    db_ = new testdb::TTestDatabase("websrv_readers");
    db_->Exec("CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE BINARY)");
    TIBDatabase conn;
    db_->Configure(conn);
    conn.SetConnected(true);
    TIBTransaction tr;
    tr.SetDefaultDatabase(&conn);
    tr.StartTransaction();
    auto insert = [&](int id, const std::string& bytes) {
      TIBSQL q(conn, tr);
      q.Prepare("INSERT INTO BIG (ID, B) VALUES (?, ?)");
      TParams p;
      p.CreateParam(ftInteger, "ID", ptInput).SetAsInteger(id);
      p.CreateParam(ftBlob, "B", ptInput).SetAsString(bytes);
      q.Bind(p);
      q.Execute();
    };
    for (int i = 1; i <= kSmallRows; ++i) insert(i, std::string(100, 's'));
    insert(1000, std::string(kLargeBlob, 'L'));
    insert(9999, std::string(kHugeBlob, 'H'));
    tr.Commit();
    // The large rows copy one blob on the server: each row stores its own.
    db_->Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I < " +
              std::to_string(1000 + kLargeRows) +
              ") DO BEGIN INSERT INTO BIG SELECT :I, B FROM BIG WHERE ID = 1000; I = I + 1; END END");
    // The ids of BIG below 9999, slowly: a fetch that waits on the server
    // between rows while its readers have stored blobs to read.
    db_->Exec(
        "CREATE PROCEDURE SLOW_IDS (ROUNDS INTEGER) RETURNS (ID INTEGER, PAD CHAR(8000)) AS "
        "DECLARE K INTEGER; DECLARE R INTEGER = 0; BEGIN WHILE (R < ROUNDS) DO BEGIN "
        "FOR SELECT ID FROM BIG WHERE ID < 9999 ORDER BY ID INTO :ID DO "
        "BEGIN K = 0; WHILE (K < 300000) DO K = K + 1; PAD = ID; SUSPEND; END R = R + 1; END END");
  }

  int Readers() const { return GetParam(); }

  // A server of its own for the test, serving the alias big.
  void Start(std::vector<std::string> args) {
    args.insert(args.end(), {"--alias", "big=" + db_->DatabaseName(), "--blob-readers",
                             std::to_string(Readers())});
    Launch(args);
  }

  std::string Post(const std::string& sql) {
    TIdHTTP http;
    return http.Post(server_->Url("/ixirwebserver.dll/sql"),
                     {"z=false", "db=big", "u=" + testdb::Server().user,
                      "p=" + testdb::Server().password, "q=" + sql});
  }

  // How far the server's peak memory rose above what it held before sql.
  size_t PeakRiseFor(const std::string& sql, std::string& page) {
    // The small rows first, so that the pool's attachments and the
    // allocator's arenas are there before the measure.
    EXPECT_FALSE(IsErrorPage(Post("SELECT ID, B FROM BIG WHERE ID <= " + std::to_string(kSmallRows))));
    // 5 resets the peak to what the process holds now.
    std::ofstream("/proc/" + std::to_string(server_->Pid()) + "/clear_refs") << "5";
    const size_t before = ProcBytes(server_->Pid(), "VmHWM");
    page = Post(sql);
    return ProcBytes(server_->Pid(), "VmHWM") - before;
  }
};

TEST_P(BlobReadersServerTest, TheReplyLimitBoundsTheServersMemory) {
  const size_t limit = 12 * kMiB;
  Start({"--max-reply", std::to_string(limit)});
  struct Case {
    const char* what;
    std::string sql;
  } const cases[] = {
      // 60 MiB of half-MiB blobs after the small ones: the readers would
      // read them all ahead of the fetch unless the limit held them back.
      {"many blobs", "SELECT ID, B FROM BIG WHERE ID < 9999 ORDER BY ID"},
      {"many blobs from a slow procedure", SlowSql(1)},
      // One blob of 48 MiB: refused by its length, before it is read.
      {"one blob past the limit", "SELECT ID, B FROM BIG WHERE ID = 9999"},
      // One computed blob of 60 MiB, known only to the fetch's transaction.
      {"one LIST() past the limit", "SELECT LIST(B, '') FROM BIG WHERE ID BETWEEN 1000 AND 9998"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string page;
    const size_t rise = PeakRiseFor(c.sql, page);
    ASSERT_TRUE(IsErrorPage(page)) << page.substr(0, 200);
    EXPECT_EQ(PageMessage(page), "The result is larger than the limit of " + std::to_string(limit) +
                                     " bytes; ask for fewer rows or columns");
    // The rows held up to the limit, a blob in flight per reader, and
    // the reply's own buffers; reading past the limit would take 48 MiB
    // and more.
    EXPECT_LT(rise, 2 * limit + 8 * kMiB) << rise / kMiB << " MiB";
  }
  // A result within the limit is whole, blobs and all.
  TPacketPtr p = ReadXmlPacket(Post("SELECT ID, B FROM BIG WHERE ID <= 1010 ORDER BY ID"));
  ASSERT_EQ(p->RowCount(), static_cast<size_t>(kSmallRows + 11));
  EXPECT_EQ(p->Cell(kSmallRows + 10, 1).Bytes, std::string(kLargeBlob, 'L'));
}

TEST_P(BlobReadersServerTest, AStatementTimeOutOfOneSecondEndsTheFetchWithinAboutTwo) {
  Start({"--statement-timeout", "1"});
  const auto t0 = Clock::now();
  // 10 s or more to its end.
  const std::string page = Post(SlowSql(4));
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  // An error page when nothing had gone out yet; a cut reply otherwise.
  if (IsErrorPage(page)) {
    EXPECT_EQ(PageMessage(page), "The statement was cancelled: it ran longer than the limit of 1 s");
  }
  EXPECT_LT(took, 3.5);
  EXPECT_NE(server_->Log().find("cancelled"), std::string::npos) << server_->Log();
  EXPECT_FALSE(IsErrorPage(Post("SELECT COUNT(*) FROM BIG")));
}

INSTANTIATE_TEST_SUITE_P(Readers, BlobReadersServerTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param ? "WithReaders" : "InLine";
                         });

}  // namespace
}  // namespace carvina
