// TVornIBQuery.Open of SELECT * FROM CLIENTES in direct mode (connect,
// fetch, commit, disconnect) against isql-fb fetching the same rows to
// /dev/null, and the memory the open query holds against the XML size of
// its packet.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "bench/bench_common.h"
#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/db/packet_xml.h"

using namespace carvina;
using namespace carvina::bench;

int main() {
  const std::string dsn = Env("CARVINA_BENCH_DB");
  const std::string user = Env("CARVINA_FB_USER"), password = Env("CARVINA_FB_PASSWORD");
  if (dsn.empty() || user.empty()) {
    std::fprintf(stderr, "bench_data_direct: run through ./run bench (CARVINA_BENCH_DB, CARVINA_FB_*)\n");
    return 1;
  }
  const int runs = 3;
  int rows = 0;
  size_t memory = 0;
  TPacketPtr packet;  // the first run's rows, measured after the timing
  // No settings file on this machine: every connect is direct.
  auto openQuery = [&] {
    TVornIBDatabase db;
    db.SetDatabaseName(dsn);
    db.Params().Add("user_name=" + user);
    db.Params().Add("password=" + password);
    db.Params().Add("lc_ctype=WIN1252");
    TVornIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    db.SetDefaultTransaction(&tr);
    TVornIBQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.SQL().Add("SELECT * FROM CLIENTES");
    q.Open();
    rows = q.RecordCount();
    db.SetConnected(false);
    if (!packet) {
      packet = q.Data();
      memory = packet->MemoryUsed() + sizeof(TVornIBQuery);
      for (int i = 0; i < q.FieldCount(); ++i) {
        const TField& f = q.Fields(i);
        memory += sizeof(TField) + f.FieldName().capacity() + f.Origin().capacity();
      }
    }
  };

  // isql reads the credentials from the environment, so they appear in no
  // command line.
  char script[] = "/tmp/bench_data_direct_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return 1;
  const std::string sql = "OUTPUT /dev/null;\nSELECT * FROM CLIENTES;\n";
  if (write(fd, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) return 1;
  close(fd);
  setenv("ISC_USER", user.c_str(), 1);
  setenv("ISC_PASSWORD", password.c_str(), 1);
  const std::string cmd = "isql-fb -q -ch WIN1252 -i " + std::string(script) + " '" + dsn + "'";
  int status = 0;
  // Alternated, so that a drift of the server's speed meets both alike.
  double ours = 1e30, isql = 1e30;
  for (int i = 0; i < runs; ++i) {
    ours = std::min(ours, BestSeconds(1, openQuery));
    isql = std::min(isql, BestSeconds(1, [&] { status = std::system(cmd.c_str()); }));
  }
  unlink(script);
  if (status != 0 || rows < 100000) {
    std::fprintf(stderr, "bench_data_direct: isql status %d, %d rows opened\n", status, rows);
    return 1;
  }
  const size_t xmlSize = WriteXmlPacket(*packet).size();
  Line("direct-open-clientes", ours * 1000, "ms", "isql-fb", isql * 1000, 1.0);
  Line("direct-open-memory", static_cast<double>(memory), "bytes", "packet-xml-size",
       static_cast<double>(xmlSize), 2.0);
  return 0;
}
