// The module at a real network's latency: a Firebird server and the web
// server beside it in one network namespace, the clients in another, the
// two joined by a veth pair, and in the clients' namespace a delaying relay
// (bench/delay_relay.c: every byte waits half the round trip each way; the
// machine may have no netem). At about 0.3 ms (a LAN) and 10 ms (a branch
// office's VPN) round trips, measured with a TCP ping-pong through the
// relay:
//  - direct-open-lan, direct-open-vpn: TVornIBQuery.Open in direct mode
//    (connect to disconnect) against the floor reading the blobs as the
//    open did (serial, or over as many further attachments), and the other
//    blob path (direct-open-L-serial or direct-open-L-readers-4: the
//    module's fetch with its readers set, against the floor with the same);
//    all 100 000 customers at 0.3 ms, the first 1000 at 10 ms, where each
//    blob costs two round trips;
//  - webserver-select-lan, webserver-select-vpn: SendSQL of the 100 000
//    customers through xir-webserver, against curl alone at that latency;
//  - city-report-sp-lan, city-report-sp-vpn: the city report of São Paulo
//    from the button to the preview, against the floor of its statement.
//
// It needs root (ip netns) and makes, and removes on its way out, its own
// namespaces, server and processes; nothing outside them is touched.
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/direct_floor.h"
#include "bench/module_fetch.h"
#include "bench/window_preview_clock.h"
#include "data/Utils.h"
#include "data/VornIBDatabase.h"
#include "data/VornIBQuery.h"
#include "data/XIRAppDataSet.h"
#include "platform/db/dataset.h"
#include "platform/ib/ibsql.h"
#include "platform/ui/dialogs_recording.h"
#include "window/FormPrincipal.h"

using namespace carvina;
using namespace carvina::bench;

namespace {

const char* const kProgram = "bench_net_latency";
const char* const kServerAddress = "10.231.0.1";

int Fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
  std::printf("# %s: %s\n", kProgram, why.c_str());
  return 1;
}

// A program started with no signal blocked: this process blocks SIGINT
// and SIGTERM for its watching thread (WatchSignals), and a blocked mask
// would pass to the program, which would then ignore its SIGTERM.
pid_t SpawnUnblocked(std::vector<std::string> args, int outFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int Sh(const std::string& cmd) {
  const pid_t pid = SpawnUnblocked({"/bin/sh", "-c", cmd}, -1);
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return 127;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// A process of its own that cleans up once this one has ended, however it
// ended (a signal, an abort in a thread, the end of main): it reads what
// there is to undo from a pipe until the pipe closes, then stops those
// processes by their PIDs, stops the server and removes the namespaces.
// An orderly end undoes it all itself and then tells it "clear".
class TGuardian {
 public:
  void Start() {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    const pid_t g = fork();
    if (g == 0) {
      close(p[1]);
      signal(SIGINT, SIG_IGN);  // a Ctrl-C meets the whole group: it must outlive it
      signal(SIGTERM, SIG_IGN);
      Guard(p[0]);
      _exit(0);
    }
    close(p[0]);
    fd_ = g > 0 ? p[1] : -1;
    if (g < 0) close(p[1]);
  }
  void Tell(const std::string& line) {
    if (fd_ < 0) return;
    const std::string l = line + "\n";
    if (write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    }
  }

 private:
  static void Guard(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    std::vector<pid_t> pids;
    std::vector<std::string> servers, names;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
      if (line == "clear") {
        pids.clear();
        servers.clear();
        names.clear();
      } else if (line.rfind("pid ", 0) == 0) {
        pids.push_back(static_cast<pid_t>(std::atol(line.c_str() + 4)));
      } else if (line.rfind("fb ", 0) == 0) {
        servers.push_back(line.substr(3));
      } else if (line.rfind("ns ", 0) == 0) {
        names.push_back(line.substr(3));
      }
    }
    for (pid_t p : pids) kill(p, SIGTERM);
    for (int i = 0; i < 40 && !pids.empty(); ++i) {
      bool alive = false;
      for (pid_t p : pids) alive = alive || kill(p, 0) == 0;
      if (!alive) break;
      usleep(50000);
    }
    for (pid_t p : pids) kill(p, SIGKILL);
    for (const std::string& s : servers) Sh(s + " >/dev/null 2>&1");
    for (const std::string& n : names) Sh("ip netns del " + n + " 2>/dev/null");
  }
  int fd_ = -1;
};
TGuardian gGuardian;

// A process started with its stdout read line by line until "ready" (or
// "listening on"); ended by its PID.
class TChild {
 public:
  TChild() = default;
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() { Stop(); }
  bool Start(std::vector<std::string> args) {
    Stop();
    lines_.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = SpawnUnblocked(std::move(args), fds[1]);
    close(fds[1]);
    std::string line;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "ready") break;
      lines_.push_back(line);
      if (line.find("listening on") != std::string::npos) break;
      line.clear();
    }
    close(fds[0]);
    if (pid_ > 0) gGuardian.Tell("pid " + std::to_string(pid_));
    return pid_ > 0 && !lines_.empty();
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The port on line i ("PORT" or "... listening on HOST:PORT").
  int Port(size_t i) const {
    if (i >= lines_.size()) return 0;
    const std::string& l = lines_[i];
    const size_t colon = l.rfind(':');
    return std::atoi(l.c_str() + (colon == std::string::npos ? 0 : colon + 1));
  }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> lines_;
};

// The namespaces, the veth pair and the private server; all removed by the
// destructor, whatever was made.
class TNetwork {
 public:
  TNetwork() {
    const std::string id = std::to_string(getpid());
    server_ = "carvina-bench-srv-" + id;
    client_ = "carvina-bench-cli-" + id;
    vethS_ = "cvbs" + id;
    vethC_ = "cvbc" + id;
  }
  ~TNetwork() { Remove(); }
  void Remove() {
    if (!fbDir_.empty()) Sh("'" + fbScript_ + "' stop '" + fbDir_ + "' >/dev/null 2>&1");
    fbDir_.clear();
    if (made_) Sh("ip netns del " + server_ + " 2>/dev/null; ip netns del " + client_ + " 2>/dev/null");
    made_ = false;
  }
  TNetwork(const TNetwork&) = delete;
  TNetwork& operator=(const TNetwork&) = delete;

  bool Make(std::string& why) {
    made_ = true;
    gGuardian.Tell("ns " + server_);
    gGuardian.Tell("ns " + client_);
    const std::string s = server_, c = client_;
    const std::string cmd = "ip netns add " + s + " && ip netns add " + c + " && ip link add " + vethS_ +
                            " type veth peer name " + vethC_ + " && ip link set " + vethS_ + " netns " + s +
                            " && ip link set " + vethC_ + " netns " + c + " && ip -n " + s + " addr add " +
                            kServerAddress + "/30 dev " + vethS_ + " && ip -n " + c + " addr add 10.231.0.2/30 dev " +
                            vethC_ + " && ip -n " + s + " link set " + vethS_ + " up && ip -n " + c + " link set " +
                            vethC_ + " up && ip -n " + s + " link set lo up && ip -n " + c + " link set lo up";
    if (Sh(cmd) != 0) {
      why = "could not make the network namespaces (needs root and ip netns)";
      return false;
    }
    return true;
  }

  // A private Firebird server in the server's namespace, listening on its
  // addresses there (loopback and the veth).
  bool StartServer(const std::string& script, const std::string& dir, std::string& why) {
    fbScript_ = script;
    fbDir_ = dir;
    gGuardian.Tell("fb '" + script + "' stop '" + dir + "'");
    if (Sh("CARVINA_FB_BIND=0.0.0.0 ip netns exec " + server_ + " '" + script + "' start '" + dir + "' >&2") != 0) {
      why = "the Firebird server did not start in the server's namespace";
      return false;
    }
    std::ifstream env(dir + "/env");
    std::string line;
    while (std::getline(env, line)) {
      const size_t eq = line.find('=');
      if (line.rfind("export ", 0) == 0 && eq != std::string::npos) env_[line.substr(7, eq - 7)] = line.substr(eq + 1);
    }
    if (env_["CARVINA_FB_PORT"].empty()) {
      why = "no port in " + dir + "/env";
      return false;
    }
    return true;
  }
  std::string Env(const std::string& k) { return env_[k]; }
  const std::string& Server() const { return server_; }
  const std::string& Client() const { return client_; }

 private:
  std::string server_, client_, vethS_, vethC_, fbScript_, fbDir_;
  std::map<std::string, std::string> env_;
  bool made_ = false;
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// curl alone: one POST of the body, the reply into memory.
std::string CurlPost(CURL* curl, const std::string& url, const std::string& body) {
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (curl_easy_perform(curl) != CURLE_OK) reply.clear();
  return reply;
}

// Round trips of one byte through the relay to the echo server.
TSpread RoundTrip(int port, int count) {
  std::vector<double> ms;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char c = 'x';
    for (int i = 0; i < count; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if (write(fd, &c, 1) != 1 || read(fd, &c, 1) != 1) break;
      ms.push_back(Seconds(t0) * 1000);
    }
  }
  close(fd);
  return SpreadOf(ms);
}

struct TLatency {
  const char* name;   // lan, vpn
  int targetUs;       // the round trip wanted
  std::string directSql;
  int rounds;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const char*> all = {
      "direct-open-lan",         "direct-open-lan-serial",   "direct-open-lan-readers-4", "direct-open-vpn",
      "direct-open-vpn-serial",  "direct-open-vpn-readers-4", "webserver-select-lan",     "webserver-select-vpn",
      "city-report-sp-lan",      "city-report-sp-vpn"};
  if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0) {
    // Its own server: ./run bench starts none for it.
    std::printf("nodb");
    for (const char* n : all) std::printf(" %s", n);
    std::printf("\n");
    return 0;
  }
  bool any = false;
  for (const char* n : all) any = any || Wanted(n);
  if (!any) return 0;
  const std::string bin = Env("CARVINA_BIN");
  if (bin.empty()) return Fail("run through ./run bench (CARVINA_BIN)");
  if (geteuid() != 0) return Fail("needs root to make its network namespaces");
  if (Connects() < 0) return Fail("no connect count (run through ./run bench)");
  // build/release-obj/bin: the relay in build/release-obj/bench-lib, the
  // server's folder beside the bench run's own in build/bench-run.
  const std::string relayProgram = bin + "/../bench-lib/carvina-delay-relay";
  const std::string dir = bin + "/../../bench-run/fb-net";

  gGuardian.Start();
  TNetwork net;
  std::string why;
  if (!net.Make(why)) return Fail(why);
  if (!net.StartServer(std::string(CARVINA_SOURCE_DIR) + "/tests/fbserver.sh", dir, why)) return Fail(why);
  const std::string user = net.Env("CARVINA_FB_USER"), password = net.Env("CARVINA_FB_PASSWORD");
  const std::string fbPort = net.Env("CARVINA_FB_PORT");
  const std::string path = net.Env("CARVINA_FB_DBDIR") + "/bench.fdb";
  // Credentials through the environment, off the process list.
  setenv("ISC_USER", user.c_str(), 1);
  setenv("ISC_PASSWORD", password.c_str(), 1);
  if (Sh("ip netns exec " + net.Server() + " '" + bin + "/xir-seed' --database '127.0.0.1/" + fbPort + ":" + path +
         "' --customers 100000 --replace --quiet >/dev/null") != 0)
    return Fail("xir-seed failed in the server's namespace");
  unsetenv("ISC_USER");
  unsetenv("ISC_PASSWORD");

  // Beside the database, as a multi-tier installation has it.
  TChild web, echo, relay;
  if (!web.Start({"/usr/sbin/ip", "netns", "exec", net.Server(), bin + "/xir-webserver", "--listen", "0.0.0.0:0",
                  "--quiet"}))
    return Fail("xir-webserver did not start in the server's namespace");
  if (!echo.Start({"/usr/sbin/ip", "netns", "exec", net.Server(), relayProgram, "--echo",
                   std::string(kServerAddress) + ":0"}))
    return Fail("the echo server did not start");
  const std::string to = std::string(kServerAddress) + ":";
  auto startRelay = [&](TChild& relay, int delayUs) {
    return relay.Start({"/usr/sbin/ip", "netns", "exec", net.Client(), relayProgram, std::to_string(delayUs),
                        to + fbPort, to + std::to_string(web.Port(0)), to + std::to_string(echo.Port(0))});
  };

  // This process is a client from here on (the threads it starts, too).
  {
    const int fd = open(("/run/netns/" + net.Client()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return Fail("could not enter the clients' namespace");
    close(fd);
  }

  // What the relay costs without a delay, taken off the delay asked for.
  double baseMs;
  if (!startRelay(relay, 0)) return Fail("the relay did not start");
  baseMs = RoundTrip(relay.Port(2), 200).median;
  relay.Stop();
  std::printf("# net round trip through the relay without delay: %.3f ms\n", baseMs);

  TRecordingDialogs dialogs;
  SetDialogs(&dialogs);
  InstallPreviewClock();
  int failures = 0;
  const std::vector<TLatency> latencies = {
      {"lan", 300, "SELECT * FROM CLIENTES", 3},
      {"vpn", 10000, "SELECT FIRST 1000 * FROM CLIENTES", 3},
  };
  for (const TLatency& lat : latencies) {
    const std::string L = lat.name;
    const std::string directName = "direct-open-" + L, webName = "webserver-select-" + L,
                      cityName = "city-report-sp-" + L;
    const bool wantDirect = AnyWanted({directName.c_str(), (directName + "-serial").c_str(),
                                       (directName + "-readers-4").c_str()});
    if (!wantDirect && !Wanted(webName.c_str()) && !Wanted(cityName.c_str())) continue;
    relay.Stop();
    const int delayUs = std::max(0, lat.targetUs - static_cast<int>(baseMs * 1000));
    if (!startRelay(relay, delayUs)) return Fail("the relay did not start");
    const TSpread rtt = RoundTrip(relay.Port(2), L == "lan" ? 200 : 30);
    std::printf("# net %s: relay delay %d us, round trip min %.3f ms, median %.3f ms (%d)\n", L.c_str(), delayUs,
                rtt.min, rtt.median, rtt.runs);
    std::fflush(stdout);
    const std::string dsn = "127.0.0.1/" + std::to_string(relay.Port(0)) + ":" + path;

    if (wantDirect) {
      const std::string& sql = lat.directSql;
      int rows = 0, moduleReaders = -1, fetched = 0;
      long floorRows = 0, floorBlobs = 0;
      int floorStatus = 0;
      char err[512] = "";
      auto open = [&] {
        const long c0 = Connects();
        WithModuleQuery(dsn, user, password, sql, [&](TVornIBQuery& q) { rows = q.RecordCount(); });
        moduleReaders = static_cast<int>(Connects() - c0) - 1;
        return -1.0;
      };
      auto floorWith = [&](const int* readers) {
        return [&, readers] {
          floorStatus |= carvina_direct_floor_readers(dsn.c_str(), user.c_str(), password.c_str(), sql.c_str(),
                                                      std::max(*readers, 0), &floorRows, &floorBlobs, err,
                                                      sizeof err);
          return -1.0;
        };
      };
      open();  // the readers the module's open takes, for its floor
      // The other blob path, set through the module's fetch.
      const int other = moduleReaders > 0 ? 0 : 4;
      auto fetch = [&] {
        fetched = FetchWithReaders(dsn, user, password, sql, other);
        return -1.0;
      };
      const std::vector<TSpread> t =
          Interleave(lat.rounds, {open, floorWith(&moduleReaders), fetch, floorWith(&other)});
      if (floorStatus != 0 || rows == 0 || floorRows != rows || fetched != rows) {
        Fail(directName + ": " + std::to_string(rows) + " rows opened, " + std::to_string(fetched) +
             " fetched, floor " + std::to_string(floorRows) + ": " + err);
        ++failures;
      } else {
        std::printf("# %s: %d rows, %ld blobs; the module's open took %d blob readers\n", directName.c_str(), rows,
                    floorBlobs, moduleReaders);
        Line(directName, t[0], "ms", FloorName(moduleReaders), t[1], 1.1);
        Line(directName + (other ? "-readers-4" : "-serial"), t[2], "ms", FloorName(other), t[3], 1.1);
      }
    }

    if (Wanted(webName.c_str())) {
      const std::string url = "http://127.0.0.1:" + std::to_string(relay.Port(1)) + "/xir";
      const std::string serverDsn = "127.0.0.1/" + fbPort + ":" + path;  // as the web server reaches it
      const std::string sql = "SELECT * FROM CLIENTES\r\n";
      TXIRAppDataSet ds;
      ds.SetURL(url);
      ds.SetDataBaseName(serverDsn);
      ds.SetUser(user);
      ds.SetPassword(password);
      ds.SetCompressed(false);
      const std::string body = EncodeFormBody(
          {"z=false", "db=" + serverDsn, "u=" + user, "p=" + password, "q=" + ds.InlineParams(sql)});
      curl_global_init(CURL_GLOBAL_DEFAULT);
      CURL* curl = curl_easy_init();
      int rows = 0;
      size_t bytes = 0;
      ds.SendSQL(sql, false);  // the server attaches once; both sides then reuse it
      ds.Close();
      const std::vector<TSpread> t = Interleave(lat.rounds + 2, {[&] {
                                                                  ds.SendSQL(sql, false);
                                                                  rows = ds.RecordCount();
                                                                  ds.Close();
                                                                  return -1.0;
                                                                },
                                                                [&] {
                                                                  bytes = CurlPost(curl, url + "/ixirwebserver.dll/sql",
                                                                                   body)
                                                                              .size();
                                                                  return -1.0;
                                                                }});
      curl_easy_cleanup(curl);
      if (rows < 100000 || bytes == 0) {
        Fail(webName + ": " + std::to_string(rows) + " rows by SendSQL, " + std::to_string(bytes) +
             " bytes by curl");
        ++failures;
      } else {
        Line(webName, t[0], "ms", "curl", t[1], 1.1);
      }
    }

    if (Wanted(cityName.c_str())) {
      auto* form = new TFormPrincipal();
      form->StartupSetCaption("Clientes Por Cidade");
      form->StartupSetDatabaseName(dsn);
      form->StartupSetCredentials(user, password);
      form->StartupConnect();
      form->StartupOpenCities();
      form->StartupShowPages();
      form->StartupRestartSalespersonTransaction();
      form->StartupOpenSalespersons();
      form->Edit1->TypeText("");
      form->Edit1->PressKey(vk::Return);
      bool found = false;
      for (form->Qry_Cidades->First(); !form->Qry_Cidades->Eof(); form->Qry_Cidades->Next())
        if (form->Qry_CidadesUF->AsString() == "SP" && form->Qry_CidadesCIDADE->AsString() == "S\xC3O PAULO") {
          form->FlatSpeedButton3->Click();
          found = true;
          break;
        }
      if (!found) {
        delete form;
        Fail(cityName + ": no city S\xC3O PAULO");
        ++failures;
        continue;
      }
      int readers = -1;
      auto report = [&] {
        const long c0 = Connects();
        form->FlatSpeedButton2->Click();
        readers = static_cast<int>(Connects() - c0);
        return -1.0;
      };
      const int before = PreviewCount();
      report();  // warm-up, and the readers the report's fetch takes
      const std::string sql = form->Qry_Clientes->SQL().Text();
      long floorRows = 0, floorBlobs = 0;
      int floorStatus = 0;
      char err[512] = "";
      const std::vector<TSpread> t = Interleave(lat.rounds, {report, [&] {
                                                              floorStatus |= carvina_direct_floor_readers(
                                                                  dsn.c_str(), user.c_str(), password.c_str(),
                                                                  sql.c_str(), std::max(readers, 0), &floorRows,
                                                                  &floorBlobs, err, sizeof err);
                                                              return -1.0;
                                                            }});
      const int rows = form->Qry_Clientes->RecordCount();
      const bool ok = PreviewCount() - before == lat.rounds + 1 && dialogs.Records().empty();
      delete form;
      if (!ok || floorStatus != 0 || floorRows != rows) {
        Fail(cityName + ": the report did not reach the preview, or the floor read " + std::to_string(floorRows) +
             " rows of " + std::to_string(rows) + ": " + err);
        ++failures;
      } else {
        std::printf("# %s: %d rows, %ld blobs, %d blob readers\n", cityName.c_str(), rows, floorBlobs, readers);
        Line(cityName, t[0], "ms", FloorName(readers), t[1], 1.1);
      }
    }
  }
  SetDialogs(nullptr);
  relay.Stop();
  echo.Stop();
  web.Stop();
  net.Remove();
  gGuardian.Tell("clear");
  return failures ? 1 : 0;
}
