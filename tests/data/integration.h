// The real parts of the integration tests: the Firebird server of the test
// run (tests/fbserver.sh), a database filled by xir-seed, and an
// xir-webserver started by the test on a port of the system's choice and
// stopped by its PID.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/fb_test_db.h"

namespace carvina::datatest {

// CARVINA_BIN, else the programs of this build.
std::string ProgramPath(const std::string& name);
bool ProgramsBuilt();

// One program run to its end, with extra NAME=VALUE environment entries;
// raises std::runtime_error when it fails.
void RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A child process with its standard output on a pipe; terminated and
// waited for by the destructor (its own PID only).
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // The next line of its output; empty when it ended first.
  std::string ReadLine();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

class WebServerProcess {
 public:
  WebServerProcess();
  // "http://127.0.0.1:PORT/xir": the module's URL; any program name
  // below it reaches the server.
  const std::string& Url() const { return url_; }
  int Port() const { return port_; }

 private:
  ChildProcess child_;
  int port_ = 0;
  std::string url_;
};

// Started on first use, once per test process, for the seeded database;
// tests that write start one of their own, so that it lets go of their
// database before it is dropped.
WebServerProcess& WebServer();

// A database filled by xir-seed, made once per test process and dropped at
// its end. Read-only for the tests: statements that write use databases of
// their own.
struct SeededDatabase {
  std::string dsn;  // host/port:path
  std::string user;
  std::string password;
};
const SeededDatabase& Seeded();

}  // namespace carvina::datatest

#define CARVINA_REQUIRE_REAL_PARTS()                                                   \
  do {                                                                                 \
    CARVINA_REQUIRE_FB_SERVER();                                                       \
    if (!::carvina::datatest::ProgramsBuilt())                                         \
      GTEST_SKIP() << "xir-webserver or xir-seed not built (set CARVINA_BIN)";        \
  } while (0)
