#include "tests/data/integration.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace carvina::datatest {

namespace {

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd,
            const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> env;
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  std::vector<char*> argv = Argv(args);
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

}  // namespace

std::string ProgramPath(const std::string& name) {
  const char* bin = std::getenv("CARVINA_BIN");
  std::string dir = bin && *bin ? bin : CARVINA_TEST_BIN_DIR;
  return dir + "/" + name;
}

bool ProgramsBuilt() {
  return ::access(ProgramPath("xir-webserver").c_str(), X_OK) == 0 &&
         ::access(ProgramPath("xir-seed").c_str(), X_OK) == 0;
}

void RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int devnull = ::open("/dev/null", O_WRONLY);
  pid_t pid = Spawn(argv, devnull, env);
  ::close(devnull);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  try {
    pid_ = Spawn(argv, fds[1]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::ReadLine() {
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

WebServerProcess::WebServerProcess()
    : child_({ProgramPath("xir-webserver"), "--listen", "127.0.0.1:0", "--quiet"}) {
  // "xir-webserver: listening on 127.0.0.1:PORT"
  std::string line = child_.ReadLine();
  size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("xir-webserver did not start: " + line);
  port_ = std::stoi(line.substr(colon + 1));
  url_ = "http://127.0.0.1:" + std::to_string(port_) + "/xir";
}

namespace {

// The per-process parts, taken down in order: the web server first, so
// that it holds no attachment when the seeded database is dropped. They go
// when the tests end, not at exit: by then the Firebird client has torn down
// its own state and can no longer attach to drop anything.
struct SharedParts {
  std::unique_ptr<WebServerProcess> web;
  std::unique_ptr<SeededDatabase> seeded;
  void TearDown() {
    web.reset();
    if (seeded) testdb::DropDatabase(seeded->dsn);
    seeded.reset();
  }
};

SharedParts& Shared() {
  static SharedParts parts;
  return parts;
}

class SharedPartsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Shared().TearDown(); }
};

[[maybe_unused]] ::testing::Environment* const kSharedPartsEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedPartsEnvironment);

}  // namespace

WebServerProcess& WebServer() {
  SharedParts& p = Shared();
  if (!p.web) p.web = std::make_unique<WebServerProcess>();
  return *p.web;
}

const SeededDatabase& Seeded() {
  SharedParts& p = Shared();
  if (!p.seeded) {
    testdb::TServer s = testdb::Server();
    std::string path = s.dbDir + "/data_seeded_" + std::to_string(::getpid()) + ".fdb";
    SeededDatabase db{testdb::Dsn(path), s.user, s.password};
    // The credentials go by the environment, not the command line.
    RunProgram({ProgramPath("xir-seed"), "--database", db.dsn, "--customers", "400", "--seed",
                "7", "--replace", "--quiet"},
               {"ISC_USER=" + s.user, "ISC_PASSWORD=" + s.password});
    p.seeded = std::make_unique<SeededDatabase>(std::move(db));
  }
  return *p.seeded;
}

}  // namespace carvina::datatest
