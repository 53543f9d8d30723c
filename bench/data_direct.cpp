// TVornIBQuery.Open of SELECT * FROM CLIENTES in direct mode (connect,
// fetch, commit, disconnect), interleaved in the same rounds with:
//  - the floor, a minimal C loop over the client API reading the blobs as
//    the module did in that open (bench/direct_floor.c; direct-open-floor):
//    serial, or over as many further attachments as the open made;
//  - the tools a user would run instead: isql-fb with every blob shown
//    (direct-open-clientes) and node-firebird with blob reads in flight
//    (direct-open-clientes-vs-node);
// then the module's fetch with its blob readers set (0, 4, 8 and 16)
// against the floor with the same (direct-open-floor-serial,
// direct-open-floor-readers-N); and the memory the open query holds
// against the XML size of its packet and against the raw size of its
// values (direct-open-memory, direct-open-memory-raw).
#include <unistd.h>

#include <algorithm>
#include <string>

#include "bench/bench_common.h"
#include "bench/direct_floor.h"
#include "bench/module_fetch.h"
#include "bench/node/node_anchor.h"
#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "platform/db/dataset.h"
#include "platform/ib/ibsql.h"
#include "platform/db/packet_xml.h"

using namespace carvina;
using namespace carvina::bench;

int main(int argc, char** argv) {
  Figures(argc, argv, true,
          {"direct-open-clientes", "direct-open-floor", "direct-open-memory", "direct-open-memory-raw",
           "direct-open-clientes-vs-node", "direct-open-floor-serial", "direct-open-floor-readers-4",
           "direct-open-floor-readers-8", "direct-open-floor-readers-16"});
  const bool main = AnyWanted({"direct-open-clientes", "direct-open-floor", "direct-open-memory",
                               "direct-open-memory-raw", "direct-open-clientes-vs-node"});
  const int readerCounts[] = {0, 4, 8, 16};
  std::vector<int> explicitReaders;
  for (int n : readerCounts)
    if (Wanted(n ? ("direct-open-floor-readers-" + std::to_string(n)).c_str() : "direct-open-floor-serial"))
      explicitReaders.push_back(n);
  if (!main && explicitReaders.empty()) return 0;
  const std::string dsn = Env("CARVINA_BENCH_DB");
  const std::string user = Env("CARVINA_FB_USER"), password = Env("CARVINA_FB_PASSWORD");
  if (dsn.empty() || user.empty()) {
    std::fprintf(stderr, "bench_data_direct: run through ./run bench (CARVINA_BENCH_DB, CARVINA_FB_*)\n");
    return 1;
  }
  const std::string sql = "SELECT * FROM CLIENTES";
  const int rounds = 5;
  int rows = 0;
  size_t memory = 0, raw = 0;
  TPacketPtr packet;  // the first run's rows, measured after the timing
  long oursSends = -1, isqlSends = -1, floorSends = -1;
  int moduleReaders = -1;  // further attachments of the module's open
  // No settings file on this machine: every connect is direct.
  auto openQuery = [&] {
    const long sends0 = Sends(), connects0 = Connects();
    WithModuleQuery(dsn, user, password, sql, [&](TVornIBQuery& q) {
      rows = q.RecordCount();
      if (packet) return;
      packet = q.Data();
      memory = packet->MemoryUsed() + sizeof(TVornIBQuery);
      for (int i = 0; i < q.FieldCount(); ++i) {
        const TField& f = q.Fields(i);
        memory += sizeof(TField) + f.FieldName().capacity() + f.Origin().capacity();
      }
    });
    if (oursSends < 0 && sends0 >= 0) oursSends = Sends() - sends0;
    if (connects0 >= 0) moduleReaders = static_cast<int>(Connects() - connects0) - 1;
    return -1.0;
  };

  // isql reads the credentials from the environment, so they appear in no
  // command line.
  char script[] = "/tmp/bench_data_direct_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return 1;
  // Every blob shown (isql's default shows text blobs only), in the
  // module's character set.
  const std::string text = "SET BLOB ALL;\nOUTPUT /dev/null;\n" + sql + ";\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);
  setenv("ISC_USER", user.c_str(), 1);
  setenv("ISC_PASSWORD", password.c_str(), 1);
  const std::string cmd = "isql-fb -q -ch WIN1252 -i " + std::string(script) + " '" + dsn + "'";
  int status = 0;
  auto isql = [&] {
    if (isqlSends < 0) isqlSends = ChildSends([&] { status = std::system(cmd.c_str()); });
    else status = std::system(cmd.c_str());
    return -1.0;
  };
  long floorRows = 0, floorBlobs = 0;
  char err[512] = "";
  int floorStatus = 0;
  auto floor = [&] {
    const long sends0 = Sends();
    floorStatus |= carvina_direct_floor_readers(dsn.c_str(), user.c_str(), password.c_str(), sql.c_str(),
                                                std::max(moduleReaders, 0), &floorRows, &floorBlobs, err,
                                                sizeof err);
    if (floorSends < 0 && sends0 >= 0) floorSends = Sends() - sends0;
    return -1.0;
  };
  bool nodeOk = true;
  auto node = [&] {
    auto r = node_fetch(sql, "--runs 1 --blobs-in-flight 8");
    if (!r) {
      nodeOk = false;
      return 1e30;
    }
    return r->ms / 1000;
  };
  int failures = 0;
  if (main) {
    if (Connects() < 0) {
      Unmeasured("bench_data_direct", "direct-open-floor", "no connect count (run through ./run bench)");
      return 1;
    }
    // The module's open first, alone, so that the floor knows its readers.
    openQuery();
    std::vector<std::function<double()>> contenders = {openQuery, isql, floor};
    const bool withNode = Wanted("direct-open-clientes-vs-node");
    if (withNode) contenders.push_back(node);
    const std::vector<TSpread> t = Interleave(rounds, contenders);
    if (status != 0 || rows < 100000 || floorStatus != 0 || floorRows != rows) {
      std::fprintf(stderr, "bench_data_direct: isql status %d, %d rows opened, floor %ld rows: %s\n", status, rows,
                   floorRows, err);
      unlink(script);
      return 1;
    }
    std::fprintf(stderr, "bench_data_direct: %d rows, %ld blobs, the module's open with %d blob readers\n", rows,
                 floorBlobs, moduleReaders);
    // The raw values: the bytes of each text, 8 for each number, and a
    // pointer per row to find it.
    for (size_t r = 0; r < packet->RowCount(); ++r)
      for (size_t c = 0; c < packet->Fields().size(); ++c) {
        const TCell cell = packet->Cell(r, c);
        if (!cell.Null) raw += CellKindOf(packet->Fields()[c].DataType) == TCellKind::Bytes ? cell.Bytes.size() : 8;
      }
    raw += packet->RowCount() * sizeof(void*);
    const size_t xmlSize = WriteXmlPacket(*packet).size();
    if (Wanted("direct-open-clientes"))
      Line("direct-open-clientes", t[0], "ms", "isql-fb", t[1], 1.0, SendsField(oursSends, isqlSends));
    if (Wanted("direct-open-floor"))
      Line("direct-open-floor", t[0], "ms", FloorName(moduleReaders), t[2], 1.1, SendsField(oursSends, floorSends));
    if (Wanted("direct-open-memory"))
      Line("direct-open-memory", static_cast<double>(memory), "bytes", "packet-xml-size",
           static_cast<double>(xmlSize), 2.0);
    if (Wanted("direct-open-memory-raw"))
      Line("direct-open-memory-raw", static_cast<double>(memory), "bytes", "raw-values", static_cast<double>(raw),
           1.3);
    if (withNode) {
      if (nodeOk) Line("direct-open-clientes-vs-node", t[0], "ms", "node-firebird", t[3], 1.0);
      else {
        Unmeasured("bench_data_direct", "direct-open-clientes-vs-node", "node-firebird failed (see above)");
        ++failures;
      }
    }
  }
  unlink(script);

  // The module's fetch (TIBSQL, as the open runs it: connect to disconnect,
  // the rows into a dataset) with its readers set, against the floor with
  // the same readers.
  if (!explicitReaders.empty()) {
    std::vector<std::function<double()>> contenders;
    int fetched = 0;
    for (int n : explicitReaders) {
      contenders.push_back([&, n] {
        fetched = FetchWithReaders(dsn, user, password, sql, n);
        return -1.0;
      });
      contenders.push_back([&, n] {
        floorStatus |= carvina_direct_floor_readers(dsn.c_str(), user.c_str(), password.c_str(), sql.c_str(), n,
                                                    &floorRows, &floorBlobs, err, sizeof err);
        return -1.0;
      });
    }
    const std::vector<TSpread> t = Interleave(rounds, contenders);
    if (floorStatus != 0 || fetched < 100000 || floorRows != fetched) {
      std::fprintf(stderr, "bench_data_direct: %d rows fetched, floor %ld rows: %s\n", fetched, floorRows, err);
      return 1;
    }
    for (size_t i = 0; i < explicitReaders.size(); ++i) {
      const int n = explicitReaders[i];
      const std::string name = n ? "direct-open-floor-readers-" + std::to_string(n) : "direct-open-floor-serial";
      // 8 and 16 readers are informative: more attachments than the
      // module's setting would choose by default.
      Line(name, t[2 * i], "ms", FloorName(n), t[2 * i + 1], n <= 4 ? 1.1 : 0);
    }
  }
  return failures ? 1 : 0;
}
