#include "tests/common/programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/common/fb_test_db.h"

extern char** environ;

namespace carvina::testprog {

namespace {

pid_t Spawn(const std::vector<std::string>& args, int outFd, const TSpawnOptions& options) {
  std::vector<char*> env;
  for (const std::string& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (options.err == TSpawnOptions::TErr::ToOutput) posix_spawn_file_actions_adddup2(&fa, outFd, 2);
  if (options.err == TSpawnOptions::TErr::ToFile)
    posix_spawn_file_actions_addopen(&fa, 2, options.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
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

std::string MissingProgram(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (::access(ProgramPath(name).c_str(), X_OK) != 0) return name;
  return {};
}

// ---- Children -------------------------------------------------------------------

TChild::TChild(const std::vector<std::string>& argv, const TSpawnOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  try {
    pid_ = Spawn(argv, fds[1], options);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  out_ = fds[0];
}

TChild::~TChild() {
  Stop();
  CloseOutput();
}

std::string TChild::ReadLine() {
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    ssize_t n = out_ >= 0 ? ::read(out_, buf, sizeof buf) : 0;
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<size_t>(n));
    all_.append(buf, static_cast<size_t>(n));
  }
}

void TChild::CloseOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

int TChild::Reap(int status) {
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

int TChild::Wait() {
  if (out_ >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) all_.append(buf, static_cast<size_t>(n));
  }
  if (pid_ <= 0) return status_;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  return Reap(status);
}

int TChild::Stop(int signal) {
  if (pid_ <= 0) return status_;
  ::kill(pid_, signal);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return Reap(status);
    ::usleep(50000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  Reap(status);
  return status_ = -1;
}

TRunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  TChild child(argv, TSpawnOptions::ErrToOutput(env));
  int status = child.Wait();
  return {status, child.Output()};
}

// ---- The web server ---------------------------------------------------------------

TWebServer::TWebServer() : TWebServer(ProgramPath("xir-webserver"), {"--quiet"}) {}

TWebServer::TWebServer(const std::string& exe, const std::vector<std::string>& args,
                       const TSpawnOptions& options) {
  std::vector<std::string> argv{exe, "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<TChild>(argv, options);
  // Nothing but this line goes to its standard output.
  std::string line = child_->ReadLine();
  child_->CloseOutput();
  size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("xir-webserver did not start: " + line);
  port_ = std::stoi(line.substr(colon + 1));
}

std::string TWebServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// ---- Seeded databases -------------------------------------------------------------

TSeededDatabase::TSeededDatabase(const std::string& file, const std::vector<std::string>& seedArgs) {
  testdb::TServer s = testdb::Server();
  dsn_ = testdb::Dsn(s.dbDir + "/" + file);
  user_ = s.user;
  password_ = s.password;
  std::vector<std::string> argv{ProgramPath("xir-seed"), "--database", dsn_};
  argv.insert(argv.end(), seedArgs.begin(), seedArgs.end());
  argv.insert(argv.end(), {"--replace", "--quiet"});
  // The credentials by the environment, off the command line.
  TRunResult r = RunProgram(argv, {"ISC_USER=" + user_, "ISC_PASSWORD=" + password_});
  if (r.status != 0) throw std::runtime_error("xir-seed failed: " + r.output);
}

TSeededDatabase::~TSeededDatabase() { testdb::DropDatabase(dsn_); }

}  // namespace carvina::testprog
