// The web server's side under load, on the bench database (100 000
// customers, a million orders):
//  - 32 clients with keep-alive connections posting one-row SELECTs and
//    small UPDATEs, against 32 threads running the same statements over
//    attachments of their own (time per statement);
//  - the salesperson route report, compressed, against the same statement
//    fetched directly;
//  - xir-seed making a database of that size, against its one-minute budget.
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/net/http_client.h"
#include "tools/webserver/protocol.h"

using namespace carvina;
using namespace carvina::bench;

namespace {

constexpr int kClients = 32;
constexpr int kPerClient = 300;

std::string Program(const char* name, const char* built) {
  std::string bin = Env("CARVINA_BIN");
  if (!bin.empty() && access((bin + "/" + name).c_str(), X_OK) == 0) return bin + "/" + name;
  return built;
}

struct Conn {
  TIBDatabase db;
  TIBTransaction tr;
  Conn(const std::string& dsn, const std::string& user, const std::string& password) {
    db.SetDatabaseName(dsn);
    db.Params().Add("user_name=" + user);
    db.Params().Add("password=" + password);
    db.Params().Add("lc_ctype=WIN1252");
    db.SetConnected(true);
    tr.SetDefaultDatabase(&db);
  }
  // As the web server runs one statement: its own transaction.
  size_t Run(const std::string& sql, bool select) {
    tr.StartTransaction();
    TIBSQL q(db, tr);
    q.Prepare(sql);
    size_t rows = 0;
    if (select) rows = q.FetchAll()->RowCount();
    else q.Execute();
    q.Free();
    tr.Commit();
    return rows;
  }
};

std::string Statement(int client, int i, bool& select) {
  select = i % 10 != 7;
  const int code = (client * 7919 + i * 104729) % 100000 + 1;
  if (select)
    return "SELECT CODIGO, NOME_RAZAO, CIDADE, UF FROM CLIENTES WHERE CODIGO = " + std::to_string(code);
  // Each client updates rows of its own, so that no two wait on one lock.
  const int own = client + 1 + kClients * ((i * 7) % 3000);
  return "UPDATE CLIENTES SET CAMPO4 = 'B" + std::to_string(i % 10) + "' WHERE CODIGO = " +
         std::to_string(own);
}

}  // namespace

int main(int argc, char** argv) {
  Figures(argc, argv, true, {"webserver-32-clients-statement", "webserver-route-report-compressed", "seed-100k-customers-1m-orders"});
  if (!AnyWanted({"webserver-32-clients-statement", "webserver-route-report-compressed", "seed-100k-customers-1m-orders"})) return 0;
  const std::string dsn = Env("CARVINA_BENCH_DB"), user = Env("CARVINA_FB_USER"),
                    password = Env("CARVINA_FB_PASSWORD");
  if (dsn.empty() || user.empty()) {
    std::fprintf(stderr, "bench_webserver_load: run through ./run bench (CARVINA_BENCH_DB, CARVINA_FB_*)\n");
    return 0;
  }
  WebServer server(Program("xir-webserver", XIR_WEBSERVER_EXE), {"--threads", "48"});
  if (server.Port() == 0) {
    std::fprintf(stderr, "bench_webserver_load: xir-webserver did not start\n");
    return 1;
  }

  if (Wanted("webserver-32-clients-statement")) {
  // Many small statements, through the server and straight.
  std::atomic<int> failures{0};
  auto viaServer = [&] {
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", server.Port());
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);  // as the module's client has it
        for (int i = 0; i < kPerClient; ++i) {
          bool select;
          std::string sql = Statement(c, i, select);
          std::string body = EncodeFormBody({"z=false", "db=" + dsn, "u=" + user, "p=" + password, "q=" + sql});
          auto r = http.Post("/ixirwebserver.dll/sql", body, "application/x-www-form-urlencoded");
          if (!r || r->status != 200 || r->body.find(kErrorPageTitle) != std::string::npos) {
            if (failures++ == 0 && r) std::fprintf(stderr, "bench_webserver_load: %s\n", r->body.c_str());
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    return -1.0;
  };
  auto straight = [&] {
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        try {
          Conn conn(dsn, user, password);
          for (int i = 0; i < kPerClient; ++i) {
            bool select;
            std::string sql = Statement(c, i, select);
            conn.Run(sql, select);
          }
        } catch (const std::exception&) {
          ++failures;
        }
      });
    }
    for (auto& t : threads) t.join();
    return -1.0;
  };
  const double n = kClients * kPerClient;
  const std::vector<TSpread> t = Interleave(5, {viaServer, straight});
  if (failures) std::fprintf(stderr, "bench_webserver_load: %d failed statements\n", failures.load());
  // Per statement, in microseconds.
  auto perStatement = [&](TSpread s) {
    s.min *= 1000 / n;
    s.median *= 1000 / n;
    return s;
  };
  Line("webserver-32-clients-statement", perStatement(t[0]), "us", "direct-32-attachments", perStatement(t[1]), 3);

  }

  // The route report of an active salesperson over two years of orders.
  if (Wanted("webserver-route-report-compressed")) {
    Conn conn(dsn, user, password);
    conn.tr.StartTransaction();
    TIBSQL q(conn.db, conn.tr);
    q.Prepare("SELECT FIRST 1 R.COD_VENDEDOR FROM ROTAS_PALM R JOIN VENDEDORES V ON V.CODIGO = "
              "R.COD_VENDEDOR WHERE V.ATIVO = 'SIM' ORDER BY R.COD_VENDEDOR");
    const long long vendor = q.FetchAll()->Cell(0, 0).Int;
    q.Free();
    conn.tr.Commit();
    const std::string sql =
        "SELECT DISTINCT CLIENTES.*, ROTAS_PALM.*  FROM CLIENTES, ROTAS_PALM, PEDIDOS_MESTRE  "
        "WHERE (CLIENTES.CIDADE = ROTAS_PALM.CIDADE)  AND (CLIENTES.UF  = ROTAS_PALM.UF)  "
        "AND (ROTAS_PALM.COD_VENDEDOR = " + std::to_string(vendor) + ")  "
        "AND (CLIENTES.CODIGO = PEDIDOS_MESTRE.COD_CLIENTE)  "
        "AND (PEDIDOS_MESTRE.DATA >= CURRENT_DATE - 730)  "
        "ORDER BY CLIENTES.CIDADE, CLIENTES.BAIRRO, CLIENTES.ENDERECO  ";
    size_t bytes = 0;
    httplib::Client http("127.0.0.1", server.Port());
    http.set_read_timeout(300, 0);
    const std::vector<TSpread> t = Interleave(
        5, {[&] {
              auto r = http.Post("/ixirwebserver.dll/sql",
                                 EncodeFormBody({"z=true", "db=" + dsn, "u=" + user, "p=" + password, "q=" + sql}),
                                 "application/x-www-form-urlencoded");
              bytes = r ? r->body.size() : 0;
              return -1.0;
            },
            [&] {
              conn.Run(sql, true);
              return -1.0;
            }});
    std::fprintf(stderr, "bench_webserver_load: route report of salesperson %lld, %zu compressed bytes\n",
                 vendor, bytes);
    Line("webserver-route-report-compressed", t[0], "ms", "direct-fetch", t[1], 2);
  }

  // A database of the bench's size made from nothing.
  if (Wanted("seed-100k-customers-1m-orders")) {
    const std::string seedDsn = Env("CARVINA_FB_HOST") + "/" + Env("CARVINA_FB_PORT") + ":" +
                                Env("CARVINA_FB_DBDIR") + "/bench_seed.fdb";
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto t0 = std::chrono::steady_clock::now();
    // Credentials through the environment, off the process list.
    setenv("ISC_USER", user.c_str(), 1);
    setenv("ISC_PASSWORD", password.c_str(), 1);
    pid_t pid = Spawn({Program("xir-seed", XIR_SEED_EXE), "--database", seedDsn, "--customers",
                       "100000", "--orders-per-customer", "10", "--replace", "--quiet"},
                      devnull);
    int st = 0;
    if (pid > 0) waitpid(pid, &st, 0);
    const double seconds = Seconds(t0);
    close(devnull);
    if (pid > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0)
      Line("seed-100k-customers-1m-orders", seconds, "s", "budget", 60, "s", 1);
    else
      std::fprintf(stderr, "bench_webserver_load: xir-seed failed\n");
    // The file goes away with the bench run's server folder.
  }
  return 0;
}
