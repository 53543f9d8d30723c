// Shared bits of the benchmarks: best-of timing, the figure line, the bench
// run's environment, and programs they start.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
#endif

}  // namespace carvina::bench
