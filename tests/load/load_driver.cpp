// Many clients against a running xir-webserver for a fixed time: each client
// posts the module's statements in a loop, plain and compressed in turn, and
// checks every reply; a sampler reads the server's resident memory and its
// pool figures once a second. Prints the figures and "N passed, M failed";
// exits non-zero when a check fails.
//
//   load_driver --port P --pid PID --database DSN [--seconds 60] [--clients 100]
//               [--program ixirwebserver.dll] [--attacks 0|1] [--probe-database DSN]
// With --attacks 1, beside the clients: slow clients that send a byte a
// second (from 127.0.0.3), bursts of refused logins (from 127.0.0.2), and a
// lock holder that keeps a row locked while writers update it; a probe
// (another client: --probe-database, the same database named otherwise)
// asks a small SELECT four times a second and must be answered within 1 s
// (99 of 100 probes; the slowest within 2 s).
// The user and password come from CARVINA_FB_USER and CARVINA_FB_PASSWORD.
#include <signal.h>
#include <zlib.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/packet_xml.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibsql.h"
#include "platform/net/http_client.h"
#include "tests/webserver/raw_client.h"
#include "tools/webserver/protocol.h"

using namespace carvina;
using Clock = std::chrono::steady_clock;

namespace {

struct TOptions {
  int Port = 0;
  int Pid = 0;
  std::string Database;
  std::string Program = "ixirwebserver.dll";
  int Seconds = 60;
  int Clients = 100;
  std::string User, Password;
  int Direct = 0;  // > 0: also the same mix straight over this many attachments
  bool Attacks = false;
  std::string ProbeDatabase;
};

// The misbehaving clients and the probe, beside the well-behaved ones.
class TAttacks {
 public:
  TAttacks(const TOptions& o) : o_(o) {}
  void Start() {
    threads_.emplace_back([this] { Slow(); });
    threads_.emplace_back([this] { RefusedLogins(); });
    threads_.emplace_back([this] { LockHolder(); });
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this, i] { Writer(i); });
    threads_.emplace_back([this] { Probe(); });
  }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  void Report(int& passed, int& failed) {
    std::sort(probe_.begin(), probe_.end());
    const double max = probe_.empty() ? -1 : probe_.back();
    const double p99 = probe_.empty() ? -1 : probe_[static_cast<size_t>(0.99 * (probe_.size() - 1))];
    std::printf("load: attacks: slow connections %lld opened, %lld cut by the server; refused logins %lld "
                "sent, %lld false, %lld busy, %lld unanswered\n",
                slowOpened_.load(), slowCut_.load(), loginsSent_.load(), loginsFalse_.load(),
                loginsBusy_.load(), loginsOther_.load());
    std::printf("load: attacks: lock held %lld times; writers %lld OK, %lld lock time-outs, %lld other\n",
                locksHeld_.load(), writesOk_.load(), writesLock_.load(), writesOther_.load());
    std::printf("load: probe (another client): %zu requests, p99 %.1f ms, max %.1f ms, %lld errors%s%s\n",
                probe_.size(), p99, max, probeErrors_.load(), probeError_.empty() ? "" : ": ",
                probeError_.c_str());
    auto verdict = [&](const char* what, bool ok) {
      std::printf("load: %-40s %s\n", what, ok ? "ok" : "FAILED");
      (ok ? passed : failed)++;
    };
    // Within a second, as a rule: on a two-core machine that also runs the
    // 100 clients, the attackers and Firebird, a single probe can lose a
    // scheduling slice; starvation (the attackers holding the server) shows
    // as seconds, so the slowest probe still has a bound of its own.
    verdict("a good request answered within 1 s", !probe_.empty() && p99 <= 1000 && max <= 2000 &&
                                                       probeErrors_ == 0);
    verdict("slow clients cut at the deadline", slowCut_ > 0);
    verdict("refused logins refused", loginsFalse_ > 0 && loginsOther_ == 0);
    verdict("writers behind the lock answered", writesOk_ + writesLock_ > 0 && writesOther_ == 0);
  }

 private:
  bool Sleep(std::chrono::milliseconds d) {
    auto end = Clock::now() + d;
    while (!stop_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !stop_;
  }
  // Forty connections that send a request head a byte a second, anew
  // whenever the server cuts one.
  void Slow() {
    std::vector<std::unique_ptr<webtest::TRawClient>> conns(40);
    const std::string head = "POST /" + o_.Program + "/sql HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n";
    std::vector<size_t> at(conns.size(), 0);
    while (!stop_) {
      for (size_t i = 0; i < conns.size(); ++i) {
        try {
          if (!conns[i]) {
            conns[i] = std::make_unique<webtest::TRawClient>(o_.Port, "127.0.0.3");
            ++slowOpened_;
            at[i] = 0;
          }
          if (!conns[i]->Send(std::string(1, head[at[i]++ % head.size()]))) {
            ++slowCut_;
            conns[i].reset();
          }
        } catch (const std::exception&) {
          conns[i].reset();  // refused: too many from this address
        }
      }
      Sleep(std::chrono::milliseconds(1000));
    }
  }
  // Every five seconds, fifty wrong logins at once.
  void RefusedLogins() {
    while (Sleep(std::chrono::milliseconds(2000))) {
      std::vector<std::unique_ptr<webtest::TRawClient>> burst;
      for (int i = 0; i < 50 && !stop_; ++i) {
        try {
          burst.push_back(std::make_unique<webtest::TRawClient>(o_.Port, "127.0.0.2"));
          burst.back()->Send(webtest::TRawClient::LoginPost(o_.Database, o_.User, "wrong" + std::to_string(i)));
          ++loginsSent_;
        } catch (const std::exception&) {
        }
      }
      const auto end = Clock::now() + std::chrono::seconds(3);
      for (auto& c : burst) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        std::string r = c->ReadAll(std::max(left, std::chrono::milliseconds(1)));
        if (r.empty()) continue;  // still waiting its turn: left when the burst is dropped
        std::string body = webtest::TRawClient::Body(r);
        int status = webtest::TRawClient::Status(r);
        if (status == 200 && body == "false") ++loginsFalse_;
        else if (status == 503) ++loginsBusy_;
        else ++loginsOther_;
      }
    }
  }
  // Another user in the middle of an edit: holds a row for 3 s at a time.
  void LockHolder() {
    try {
      TIBDatabase db;
      TIBTransaction tr;
      db.SetDatabaseName(o_.Database);
      db.Params().Add("user_name=" + o_.User);
      db.Params().Add("password=" + o_.Password);
      db.SetConnected(true);
      tr.SetDefaultDatabase(&db);
      while (!stop_) {
        tr.StartTransaction();
        TIBSQL q(db, tr);
        q.Prepare("UPDATE CLIENTES SET ROTA = ROTA WHERE CODIGO = 50");
        q.Execute();
        q.Free();
        ++locksHeld_;
        Sleep(std::chrono::milliseconds(3000));
        tr.Rollback();
        Sleep(std::chrono::milliseconds(200));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "load: lock holder: %s\n", e.what());
    }
  }
  void Writer(int i) {
    httplib::Client c("127.0.0.1", o_.Port);
    c.set_read_timeout(60, 0);
    const std::string path = "/" + o_.Program + "/sql";
    while (Sleep(std::chrono::milliseconds(300 + 50 * i))) {
      auto r = c.Post(path.c_str(),
                      EncodeFormBody({"z=false", "db=" + o_.Database, "u=" + o_.User, "p=" + o_.Password,
                                      "q=UPDATE CLIENTES SET ULTIMA_ATUALIZACAO = CURRENT_DATE WHERE CODIGO = 50"}),
                      "application/x-www-form-urlencoded");
      if (r && r->status == 200 && r->body == "OK") ++writesOk_;
      else if (r && r->status == 200 && r->body.find("lock") != std::string::npos) ++writesLock_;
      else ++writesOther_;
    }
  }
  void Probe() {
    httplib::Client c("127.0.0.1", o_.Port);
    c.set_keep_alive(true);
    c.set_read_timeout(30, 0);
    const std::string path = "/" + o_.Program + "/sql";
    const std::string body = EncodeFormBody({"z=false", "db=" + o_.ProbeDatabase, "u=" + o_.User,
                                             "p=" + o_.Password, "q=SELECT * FROM CLIENTES WHERE CODIGO = 7"});
    while (Sleep(std::chrono::milliseconds(250))) {
      const auto t0 = Clock::now();
      auto r = c.Post(path.c_str(), body, "application/x-www-form-urlencoded");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      probe_.push_back(ms);
      if (!r || r->status != 200 || r->body.find(kErrorPageTitle) != std::string::npos) {
        if (probeErrors_++ == 0) probeError_ = r ? r->body.substr(0, 200) : httplib::to_string(r.error());
      }
    }
  }

  const TOptions& o_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::atomic<long long> slowOpened_{0}, slowCut_{0};
  std::atomic<long long> loginsSent_{0}, loginsFalse_{0}, loginsBusy_{0}, loginsOther_{0};
  std::atomic<long long> locksHeld_{0}, writesOk_{0}, writesLock_{0}, writesOther_{0};
  std::vector<double> probe_;
  std::atomic<long long> probeErrors_{0};
  std::string probeError_;
};

struct TStatement {
  const char* Name;
  std::string Sql;
  bool Select;
  long long Expected = -1;  // rows of a SELECT, from the first request
};

std::vector<TStatement> Statements() {
  return {
      {"city search",
       "SELECT distinct CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%SAO%' ORDER BY CIDADE,UF", true},
      {"city search accented",
       "SELECT distinct CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%SÃO%' ORDER BY CIDADE,UF", true},
      {"salespersons", "SELECT CODIGO, NOME FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY NOME", true},
      {"customer 7", "SELECT * FROM CLIENTES WHERE CODIGO = 7", true},
      {"city report",
       "SELECT * FROM CLIENTES\r\nWHERE ((CIDADE = 'SÃO PAULO')\r\nAND (UF  = 'SP'))\r\n"
       "or ((CIDADE = 'BELO HORIZONTE')\r\nAND (UF  = 'MG'))\r\nOrder by CIDADE,BAIRRO,ENDERECO\r\n",
       true},
      // The customer is the client's own (filled in per client), so that no
      // two clients wait on one row lock.
      {"update", "", false},
  };
}

std::string UpdateOf(int customer) {
  return "UPDATE CLIENTES\r\nSET ULTIMA_ATUALIZACAO =  (SELECT CURRENT_DATE FROM RDB$DATABASE)\r\n"
         "WHERE\r\nCODIGO = " +
         std::to_string(customer) + "\r\n";
}

bool Inflate(const std::string& in, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  out.clear();
  char buf[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.avail_in == 0;
}

// Empty when the reply is what the statement should get; else what is wrong.
std::string Check(const TStatement& st, bool compressed, const httplib::Result& r, long long* rows) {
  if (!r) return "no reply (" + httplib::to_string(r.error()) + ")";
  if (r->status != 200) return "status " + std::to_string(r->status) + ": " + r->body.substr(0, 200);
  if (r->body.find(kErrorPageTitle) != std::string::npos) {
    auto a = r->body.find(kErrorOpenMarker), b = r->body.find(kErrorCloseMarker);
    std::string msg = a != std::string::npos && b != std::string::npos && b > a
                          ? r->body.substr(a + kErrorOpenMarker.size(), b - a - kErrorOpenMarker.size())
                          : r->body.substr(0, 200);
    return "error page: " + msg;
  }
  if (!st.Select) return r->body == "OK" ? "" : "reply not OK: " + r->body.substr(0, 200);
  std::string xml;
  if (compressed) {
    if (!Inflate(r->body, xml)) return "compressed reply does not inflate";
  } else {
    xml = r->body;
  }
  try {
    TPacketPtr p = ReadXmlPacket(xml);
    *rows = static_cast<long long>(p->RowCount());
  } catch (const std::exception& e) {
    return std::string("malformed packet: ") + e.what();
  }
  if (st.Expected >= 0 && *rows != st.Expected)
    return std::to_string(*rows) + " rows, not " + std::to_string(st.Expected);
  return "";
}

long RssKb(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long long JsonField(const std::string& json, const std::string& name) {
  auto at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(json.c_str() + at + name.size() + 3);
}

double Mb(long kb) { return kb / 1024.0; }

struct TResult {
  double Rps;
  int Failed;
  long long MaxPerKey;
};

int Usage() {
  std::fprintf(stderr,
               "usage: load_driver --port P --pid PID --database DSN [--seconds S] [--clients N] "
               "[--program NAME] [--direct N] [--attacks 0|1] [--probe-database DSN]\n(user and password from CARVINA_FB_USER, CARVINA_FB_PASSWORD)\n");
  return 2;
}

// The clients against the server for o.Seconds; fills in the expected row
// counts of stmts from a first request of each.
TResult RunWeb(const TOptions& o, std::vector<TStatement>& stmts) {
  const std::string path = "/" + o.Program + "/sql";
  auto body = [&](bool z, const std::string& sql) {
    return EncodeFormBody({std::string("z=") + (z ? "true" : "false"), "db=" + o.Database,
                           "u=" + o.User, "p=" + o.Password, "q=" + sql});
  };
  auto post = [&](httplib::Client& c, bool z, const std::string& sql) {
    return c.Post(path.c_str(), body(z, sql), "application/x-www-form-urlencoded");
  };
  auto client = [&](httplib::Client& c) {
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_connection_timeout(30, 0);
    c.set_read_timeout(60, 0);  // longer than the pool's longest wait
    c.set_write_timeout(30, 0);
  };

  // The expected row counts: one request of each SELECT, alone.
  {
    httplib::Client c("127.0.0.1", o.Port);
    client(c);
    for (auto& st : stmts) {
      if (!st.Select) continue;
      long long rows = -1;
      std::string why = Check(st, false, post(c, false, st.Sql), &rows);
      if (!why.empty()) {
        std::fprintf(stderr, "load: first request of %s failed: %s\n", st.Name, why.c_str());
        std::printf("0 passed, 1 failed\n");
        return {0, 1, -1};
      }
      st.Expected = rows;
      std::printf("load: %-20s %lld rows\n", st.Name, rows);
    }
    std::fflush(stdout);
  }

  // Load.
  const long rssStart = RssKb(o.Pid);
  std::unique_ptr<TAttacks> attacks;
  if (o.Attacks) {
    attacks = std::make_unique<TAttacks>(o);
    attacks->Start();
  }
  std::atomic<bool> stop{false};
  std::atomic<long long> requests{0}, errors{0};
  std::mutex errMu;
  std::vector<std::string> firstErrors;
  struct TSample {
    unsigned char Statement;
    float Ms;
  };
  std::vector<std::vector<TSample>> latencies(static_cast<size_t>(o.Clients));
  std::vector<Clock::time_point> finished(static_cast<size_t>(o.Clients));
  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::seconds(o.Seconds);
  std::vector<std::thread> threads;
  for (int ci = 0; ci < o.Clients; ++ci) {
    threads.emplace_back([&, ci] {
      httplib::Client c("127.0.0.1", o.Port);
      client(c);
      auto& lat = latencies[static_cast<size_t>(ci)];
      lat.reserve(1 << 16);
      const std::string update = UpdateOf(100 + ci);
      const size_t n = stmts.size();
      // Clients start at different statements so that the mix is even.
      for (long long i = ci; !stop.load(std::memory_order_relaxed) && Clock::now() < deadline; ++i) {
        const TStatement& st = stmts[static_cast<size_t>(i) % n];
        const bool z = (i / static_cast<long long>(n)) % 2 == 1;
        const auto s = Clock::now();
        auto r = post(c, z, st.Select ? st.Sql : update);
        const auto e = Clock::now();
        long long rows = -1;
        std::string why = Check(st, z, r, &rows);
        lat.push_back({static_cast<unsigned char>(static_cast<size_t>(i) % n),
                       std::chrono::duration<float, std::milli>(e - s).count()});
        ++requests;
        if (!why.empty()) {
          ++errors;
          std::lock_guard<std::mutex> g(errMu);
          if (firstErrors.size() < 10)
            firstErrors.push_back(std::string(st.Name) + (z ? " (z=true): " : " (z=false): ") + why);
        }
      }
      finished[static_cast<size_t>(ci)] = Clock::now();
    });
  }

  // Sampler: once a second, until the clients are done.
  long rss10 = -1, rssPeak = rssStart, rssEnd = -1;
  long long openPeak = 0, statsPeakOpen = 0, statsPeakPerKey = 0, maxPerKey = -1, maxTotal = -1,
            waits = 0, busy = 0, statsFailures = 0, samples = 0;
  bool serverGone = false;
  {
    httplib::Client sc("127.0.0.1", o.Port);
    sc.set_connection_timeout(10, 0);
    sc.set_read_timeout(10, 0);
    for (int sec = 1; sec <= o.Seconds; ++sec) {
      std::this_thread::sleep_until(t0 + std::chrono::seconds(sec));
      long rss = RssKb(o.Pid);
      if (rss < 0) {
        serverGone = true;
        stop = true;
        break;
      }
      rssPeak = std::max(rssPeak, rss);
      if (sec == 10 || (rss10 < 0 && sec == o.Seconds)) rss10 = rss;
      auto r = sc.Get("/stats");
      if (r && r->status == 200) {
        ++samples;
        openPeak = std::max(openPeak, JsonField(r->body, "open"));
        statsPeakOpen = JsonField(r->body, "peak_open");
        statsPeakPerKey = JsonField(r->body, "peak_per_key");
        maxPerKey = JsonField(r->body, "max_per_key");
        maxTotal = JsonField(r->body, "max_total");
        waits = JsonField(r->body, "waits");
        busy = JsonField(r->body, "busy");
      } else {
        ++statsFailures;
      }
      if (sec % 10 == 0) {
        std::printf("load: %3d s  %lld requests  %lld errors  RSS %.1f MB  attachments open %lld\n", sec,
                    requests.load(), errors.load(), Mb(rss),
                    r && r->status == 200 ? JsonField(r->body, "open") : -1);
        std::fflush(stdout);
      }
    }
  }
  stop = true;
  for (auto& t : threads) t.join();
  if (attacks) attacks->Stop();
  const double elapsed =
      std::chrono::duration<double>(*std::max_element(finished.begin(), finished.end()) - t0).count();
  rssEnd = RssKb(o.Pid);
  if (rssEnd < 0) serverGone = true;

  std::vector<float> all;
  std::vector<std::vector<float>> byStatement(stmts.size());
  for (auto& l : latencies)
    for (const TSample& x : l) {
      all.push_back(x.Ms);
      byStatement[x.Statement].push_back(x.Ms);
    }
  auto pctOf = [](std::vector<float>& v, double q) {
    if (v.empty()) return 0.0;
    size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return static_cast<double>(v[k]);
  };
  std::sort(all.begin(), all.end());
  auto pct = [&](double q) { return pctOf(all, q); };
  const double rps = static_cast<double>(requests.load()) / elapsed;

  std::printf("load: %d clients, %.1f s, %lld requests, %.1f req/s\n", o.Clients, elapsed,
              requests.load(), rps);
  const auto slow = all.end() - std::lower_bound(all.begin(), all.end(), 1000.0f);
  std::printf("load: latency p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%td replies took 1 s or more)\n",
              pct(0.50), pct(0.99), all.empty() ? 0.0 : static_cast<double>(all.back()), slow);
  for (size_t k = 0; k < stmts.size(); ++k) {
    auto& v = byStatement[k];
    std::sort(v.begin(), v.end());
    std::printf("load:   %-20s %7zu requests  p50 %7.2f ms  p99 %7.2f ms\n", stmts[k].Name, v.size(),
                pctOf(v, 0.5), pctOf(v, 0.99));
  }
  std::printf("load: errors %lld\n", errors.load());
  for (auto& e : firstErrors) std::printf("load:   %s\n", e.c_str());
  std::printf("load: RSS start %.1f MB  after 10 s %.1f MB  end %.1f MB  peak %.1f MB\n", Mb(rssStart),
              Mb(rss10), Mb(rssEnd), Mb(rssPeak));
  std::printf("load: attachments: peak open %lld (sampled %lld), peak per key %lld; bound %lld per key, "
              "%lld in all; %lld waits for one, %lld refused busy; /stats %lld samples, %lld failed\n",
              statsPeakOpen, openPeak, statsPeakPerKey, maxPerKey, maxTotal, waits, busy, samples,
              statsFailures);

  int passed = 0, failed = 0;
  auto verdict = [&](const char* what, bool ok) {
    std::printf("load: %-40s %s\n", what, ok ? "ok" : "FAILED");
    (ok ? passed : failed)++;
  };
  verdict("server alive to the end", !serverGone);
  verdict("every reply correct", errors.load() == 0 && requests.load() > 0);
  const bool flat = rss10 > 0 && rssEnd > 0 &&
                    static_cast<double>(rssEnd) <= static_cast<double>(rss10) * 1.2 + 10 * 1024;
  verdict("memory flat (end <= 1.2 x 10 s + 10 MB)", flat);
  const bool bounded = samples > 0 && maxTotal > 0 && statsPeakOpen <= maxTotal &&
                       openPeak <= maxTotal && statsPeakPerKey <= maxPerKey;
  verdict("attachments within the pool bound", bounded);
  if (attacks) attacks->Report(passed, failed);
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return {rps, failed, maxPerKey};
}

// The same mix straight through the Firebird components, each of n threads
// on an attachment of its own, each statement in a transaction of its own
// as the server runs it: the database's share of the work.
double RunDirect(const TOptions& o, const std::vector<TStatement>& stmts, int n) {
  std::atomic<long long> requests{0}, errors{0};
  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::seconds(o.Seconds);
  std::vector<std::thread> threads;
  for (int ci = 0; ci < n; ++ci) {
    threads.emplace_back([&, ci] {
      try {
        TIBDatabase db;
        TIBTransaction tr;
        db.SetDatabaseName(o.Database);
        db.Params().Add("user_name=" + o.User);
        db.Params().Add("password=" + o.Password);
        db.Params().Add("lc_ctype=WIN1252");
        db.SetConnected(true);
        tr.SetDefaultDatabase(&db);
        const std::string update = UpdateOf(100 + ci);
        for (long long i = ci; Clock::now() < deadline; ++i) {
          const TStatement& st = stmts[static_cast<size_t>(i) % stmts.size()];
          tr.StartTransaction();
          TIBSQL q(db, tr);
          q.Prepare(st.Select ? st.Sql : update);
          if (st.Select) {
            if (static_cast<long long>(q.FetchAll()->RowCount()) != st.Expected) ++errors;
          } else {
            q.Execute();
          }
          q.Free();
          tr.Commit();
          ++requests;
        }
      } catch (const std::exception& e) {
        if (errors++ == 0) std::fprintf(stderr, "load: direct: %s\n", e.what());
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double rps = static_cast<double>(requests.load()) / elapsed;
  std::printf("load: direct, %d attachments, %.1f s: %lld statements, %.1f per s, %lld errors\n", n,
              elapsed, requests.load(), rps, errors.load());
  std::fflush(stdout);
  return errors.load() == 0 ? rps : 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--port") o.Port = std::atoi(v.c_str());
    else if (a == "--pid") o.Pid = std::atoi(v.c_str());
    else if (a == "--database") o.Database = v;
    else if (a == "--seconds") o.Seconds = std::atoi(v.c_str());
    else if (a == "--clients") o.Clients = std::atoi(v.c_str());
    else if (a == "--program") o.Program = v;
    else if (a == "--direct") o.Direct = std::atoi(v.c_str());
    else if (a == "--attacks") o.Attacks = v == "1";
    else if (a == "--probe-database") o.ProbeDatabase = v;
    else return Usage();
  }
  const char* u = std::getenv("CARVINA_FB_USER");
  const char* p = std::getenv("CARVINA_FB_PASSWORD");
  if (o.Port <= 0 || o.Pid <= 0 || o.Database.empty() || !u || !p || o.Seconds <= 0 ||
      o.Clients <= 0 || o.Clients > 1000)
    return Usage();
  o.User = u;
  o.Password = p;
  if (o.ProbeDatabase.empty()) o.ProbeDatabase = o.Database;
  std::vector<TStatement> stmts = Statements();
  TResult r = RunWeb(o, stmts);
  if (o.Direct > 0 && r.Failed == 0) RunDirect(o, stmts, o.Direct);
  return r.Failed == 0 ? 0 : 1;
}
