// Shared bits of the benchmarks: best-of timing, the figure line, the bench
// run's environment, and programs they start.
#pragma once

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace carvina::bench {

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (d.count() < best) best = d.count();
  }
  return best;
}

inline double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline void Line(const char* name, double v, const char* unit, const char* anchor, double a,
                 const char* anchorUnit, double target) {
  std::printf("bench %s value=%.6g %s anchor=%s anchor_value=%.6g %s ratio=%.4f target=%g\n", name,
              v, unit, anchor, a, anchorUnit, v / a, target);
  std::fflush(stdout);
}

// The anchor in the same unit as the value.
inline void Line(const char* name, double v, const char* unit, const char* anchor, double a,
                 double target) {
  Line(name, v, unit, anchor, a, unit, target);
}

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The figures asked for: CARVINA_BENCH_ONLY names them, blank-separated;
// unset or empty asks for every one.
inline bool Wanted(const char* name) {
  std::istringstream only(Env("CARVINA_BENCH_ONLY"));
  std::string w;
  bool any = false;
  while (only >> w) {
    any = true;
    if (w == name) return true;
  }
  return !any;
}
inline bool AnyWanted(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (Wanted(n)) return true;
  return false;
}

// `PROGRAM --figures` prints "db|nodb NAME..." (whether it needs the bench
// database, then the figures it measures) and ends the program, so that
// ./run bench starts only what the names on its command line need.
inline void Figures(int argc, char** argv, bool needsDb, std::initializer_list<const char*> names) {
  if (argc < 2 || std::strcmp(argv[1], "--figures") != 0) return;
  std::printf("%s", needsDb ? "db" : "nodb");
  for (const char* n : names) std::printf(" %s", n);
  std::printf("\n");
  std::exit(0);
}

// The minimum and the median of a figure's runs.
struct TSpread {
  double min = 0, median = 0;
  int runs = 0;
};
inline TSpread SpreadOf(std::vector<double> v) {
  TSpread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.runs = static_cast<int>(v.size());
  return s;
}

// Runs each contender once per round, in turn, for `rounds` rounds, so that
// a drift of the machine's or the server's speed meets all of them alike.
// Each contender returns its own time in seconds (or a negative value to
// be timed from outside). Returns the spread of each, in milliseconds.
inline std::vector<TSpread> Interleave(int rounds, const std::vector<std::function<double()>>& contenders) {
  std::vector<std::vector<double>> times(contenders.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < contenders.size(); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      double own = contenders[i]();
      double s = own >= 0 ? own : Seconds(t0);
      times[i].push_back(s * 1000);
    }
  std::vector<TSpread> out;
  for (auto& t : times) out.push_back(SpreadOf(t));
  return out;
}

// The figure line on the minima, with the spread of both sides after it.
// A target of 0 or less prints as n/a: an informative figure.
inline void Line(const char* name, const TSpread& v, const char* unit, const char* anchor, const TSpread& a,
                 double target, const std::string& extra = {}) {
  char t[32] = "n/a";
  if (target > 0) std::snprintf(t, sizeof t, "%g", target);
  std::printf(
      "bench %s value=%.6g %s anchor=%s anchor_value=%.6g %s ratio=%.4f target=%s value_median=%.6g "
      "anchor_median=%.6g runs=%d%s%s\n",
      name, v.min, unit, anchor, a.min, unit, v.min / a.min, t, v.median, a.median, std::min(v.runs, a.runs),
      extra.empty() ? "" : " ", extra.c_str());
  std::fflush(stdout);
}
inline void Line(const std::string& name, const TSpread& v, const char* unit, const std::string& anchor,
                 const TSpread& a, double target, const std::string& extra = {}) {
  Line(name.c_str(), v, unit, anchor.c_str(), a, target, extra);
}

// A figure that cannot be measured: the reason on stderr and on stdout
// (the log), so that the run fails with it.
inline void Unmeasured(const char* program, const std::string& figure, const std::string& why) {
  std::fprintf(stderr, "%s: %s not measured: %s\n", program, figure.c_str(), why.c_str());
  std::printf("# %s not measured: %s\n", figure.c_str(), why.c_str());
  std::fflush(stdout);
}

// The floor's anchor name for a number of blob readers.
inline std::string FloorName(int readers) {
  return readers > 0 ? "client-api-loop-readers-" + std::to_string(readers) : std::string("client-api-loop");
}

// Client sends (requests to the server) of this process, counted by
// bench/sendcount.c when ./run bench preloads it; -1 when it is not there.
inline long Sends() {
#ifndef _WIN32
  using TCount = long (*)();
  static TCount count = reinterpret_cast<TCount>(dlsym(RTLD_DEFAULT, "carvina_sendcount"));
  return count ? count() : -1;
#else
  return -1;
#endif
}

// TCP connects of this process (bench/sendcount.c), -1 without it.
inline long Connects() {
#ifndef _WIN32
  using TCount = long (*)();
  static TCount count = reinterpret_cast<TCount>(dlsym(RTLD_DEFAULT, "carvina_connectcount"));
  return count ? count() : -1;
#else
  return -1;
#endif
}

// The sends of a child process: its count is written at its exit to the
// file CARVINA_SENDCOUNT_OUT names. Runs `run` with that set and returns
// the count, or -1.
template <class F>
long ChildSends(F&& run) {
#ifndef _WIN32
  if (Sends() < 0) return -1;
  char path[] = "/tmp/carvina_sends_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  setenv("CARVINA_SENDCOUNT_OUT", path, 1);
  run();
  unsetenv("CARVINA_SENDCOUNT_OUT");
  long n = -1;
  if (FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%ld", &n) != 1) n = -1;
    std::fclose(f);
  }
  unlink(path);
  return n;
#else
  (void)run;
  return -1;
#endif
}

inline std::string SendsField(long ours, long anchor) {
  if (ours < 0 || anchor < 0) return {};
  return "sends=" + std::to_string(ours) + " anchor_sends=" + std::to_string(anchor);
}

#ifndef _WIN32
// args[0] is the program; outFd, when not negative, becomes its stdout.
inline pid_t Spawn(std::vector<std::string> args, int outFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// xir-webserver on a port of the system's choice; stopped by its PID.
class WebServer {
 public:
  explicit WebServer(const std::string& program, std::vector<std::string> extra = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = Spawn(std::move(args), fds[1]);
    close(fds[1]);
    std::string line;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    size_t colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos)
      port_ = std::stoi(line.substr(colon + 1));
  }
  ~WebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
#endif

}  // namespace carvina::bench
