// Fetching SELECT * FROM CLIENTES (100 000 rows) through TIBClientDataSet,
// connect to disconnect, against isql-fb running the same SELECT with its
// output to /dev/null, in the same run and on the same server.
//
// The database: CARVINA_BENCH_DB (a connection string of a seeded
// database) when set, otherwise one made here and filled with 100 000
// rows. Credentials and the server come from the CARVINA_FB_* variables
// of tests/fbserver.sh.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "bench/node/node_anchor.h"
#include "platform/ib/ibquery.h"
#include "platform/ib/ibsql.h"
#include "tests/common/fb_test_db.h"

using namespace carvina;
using namespace carvina::bench;

namespace {

// Informative: the same fetch with 0 (every blob in line) and with 1 to 6
// further attachments for the blobs, interleaved, so that the pool's size
// is chosen on one run's figures.
void FetchByPoolSize(const std::string& dsn, const testdb::TServer& server, int rounds) {
  TIBDatabase db;
  db.SetDatabaseName(dsn);
  db.Params().Add("user_name=" + server.user);
  db.Params().Add("password=" + server.password);
  db.Params().Add("lc_ctype=WIN1252");
  db.SetConnected(true);
  TIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  const int sizes[] = {0, 1, 2, 3, 4, 6};
  std::vector<std::function<double()>> contenders;
  for (int n : sizes)
    contenders.push_back([&, n] {
      tr.StartTransaction();
      TIBSQL q(db, tr);
      q.SetBlobReadAttachments(n);
      q.Prepare("SELECT * FROM CLIENTES");
      q.FetchAll();
      q.Free();
      tr.Commit();
      return -1.0;
    });
  const std::vector<TSpread> t = Interleave(rounds, contenders);
  for (size_t i = 1; i < t.size(); ++i) {
    const std::string name = "fetch-blob-attachments-" + std::to_string(sizes[i]);
    Line(name.c_str(), t[i], "ms", "fetch-blobs-in-line", t[0], 1);
  }
  db.SetConnected(false);
}

}  // namespace

int main(int argc, char** argv) {
  Figures(argc, argv, true, {"direct-fetch-clientes", "direct-fetch-clientes-vs-node", "fetch-blob-attachments"});
  if (!AnyWanted({"direct-fetch-clientes", "direct-fetch-clientes-vs-node", "fetch-blob-attachments"})) return 0;
  if (!testdb::ServerConfigured()) {
    std::fprintf(stderr, "bench_ib_fetch: CARVINA_FB_PORT is not set (start tests/fbserver.sh)\n");
    return 1;
  }
  const testdb::TServer server = testdb::Server();
  std::unique_ptr<testdb::TTestDatabase> own;
  std::string dsn;
  if (const char* seeded = std::getenv("CARVINA_BENCH_DB"); seeded && *seeded) {
    dsn = seeded;
  } else {
    own = std::make_unique<testdb::TTestDatabase>("bench_ib_fetch");
    own->CreateClientes(100000);
    dsn = own->DatabaseName();
  }

  const int rounds = 5;
  if (Wanted("fetch-blob-attachments")) FetchByPoolSize(dsn, server, rounds);
  if (!AnyWanted({"direct-fetch-clientes", "direct-fetch-clientes-vs-node"})) return 0;
  int rows = 0;
  long oursSends = -1, isqlSends = -1;
  auto ours = [&] {
    const long sends0 = Sends();
    TIBDatabase db;
    db.SetDatabaseName(dsn);
    db.Params().Add("user_name=" + server.user);
    db.Params().Add("password=" + server.password);
    db.Params().Add("lc_ctype=WIN1252");
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    TIBClientDataSet ds;
    ds.SetDBConnection(&db);
    ds.SetDBTransaction(&tr);
    ds.SetCommandText("SELECT * FROM CLIENTES");
    ds.Open();
    rows = ds.RecordCount();
    tr.Commit();
    db.SetConnected(false);
    if (oursSends < 0 && sends0 >= 0) oursSends = Sends() - sends0;
    return -1.0;
  };

  // isql reads the credentials from the environment, so they appear in no
  // command line.
  char script[] = "/tmp/bench_ib_fetch_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return 1;
  // Every blob shown (isql's default shows text blobs only).
  const std::string sql = "SET BLOB ALL;\nOUTPUT /dev/null;\nSELECT * FROM CLIENTES;\n";
  if (write(fd, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) return 1;
  close(fd);
  setenv("ISC_USER", server.user.c_str(), 1);
  setenv("ISC_PASSWORD", server.password.c_str(), 1);
  const std::string cmd = "isql-fb -q -ch WIN1252 -i " + std::string(script) + " '" + dsn + "'";
  int status = 0;
  auto isql = [&] {
    if (isqlSends < 0) isqlSends = ChildSends([&] { status = std::system(cmd.c_str()); });
    else status = std::system(cmd.c_str());
    return -1.0;
  };
  bool nodeOk = true;
  auto node = [&] {
    auto r = node_fetch("SELECT * FROM CLIENTES", "--runs 1 --blobs-in-flight 8");
    if (!r) nodeOk = false;
    return r ? r->ms / 1000 : 1e30;
  };
  std::vector<std::function<double()>> contenders = {ours, isql};
  const bool withNode = Wanted("direct-fetch-clientes-vs-node");
  if (withNode) contenders.push_back(node);
  const std::vector<TSpread> t = Interleave(rounds, contenders);
  unlink(script);
  if (status != 0 || rows < 100000) {
    std::fprintf(stderr, "bench_ib_fetch: isql status %d, %d rows fetched\n", status, rows);
    return 1;
  }
  if (Wanted("direct-fetch-clientes"))
    Line("direct-fetch-clientes", t[0], "ms", "isql-fb", t[1], 1.0, SendsField(oursSends, isqlSends));
  if (withNode && nodeOk) Line("direct-fetch-clientes-vs-node", t[0], "ms", "node-firebird", t[2], 1.0);
  if (withNode && !nodeOk)
    Unmeasured("bench_ib_fetch", "direct-fetch-clientes-vs-node", "node-firebird failed (see above)");
  return nodeOk ? 0 : 1;
}
