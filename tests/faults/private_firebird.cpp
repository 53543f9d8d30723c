#include "tests/faults/private_firebird.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ib/fb_api.h"
#include "tests/common/programs.h"

extern char** environ;

namespace carvina::faults {

namespace {

bool PortAccepts(const std::string& port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Gone: no such process, or a zombie its new parent has not reaped yet.
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// Every GDS code of a status vector, in order: clusters are (kind, value)
// pairs, isc_arg_cstring taking two values, up to isc_arg_end.
std::vector<long> StatusCodes(const ISC_STATUS* status) {
  std::vector<long> codes;
  for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
    ISC_STATUS kind = status[i];
    if (kind == isc_arg_gds) codes.push_back(static_cast<long>(status[i + 1]));
    i += (kind == isc_arg_cstring) ? 3 : 2;
  }
  return codes;
}

// Ready: the server answers an attachment, not only the TCP connect. A
// loaded machine accepts on the port a moment before the server can serve;
// an attachment to a database that is not there is refused by the server
// itself once it is up, and by the network layer before.
bool AnswersAttachments(const std::string& port) {
  const TFbApi& api = FbApi();
  const std::string dsn = "127.0.0.1/" + port + ":/nonexistent/readiness-probe.fdb";
  isc_db_handle db = 0;
  TFbStatus st;
  api.attachDatabase(st.v, static_cast<short>(dsn.size()), dsn.c_str(), &db, 0, nullptr);
  if (!st.Failed()) {
    TFbStatus dt;
    api.detachDatabase(dt.v, &db);
    return true;
  }
  for (long code : StatusCodes(st.v))
    if (code == isc_network_error || code == isc_net_read_err || code == isc_net_write_err ||
        code == isc_net_connect_err)
      return false;
  return true;
}

}  // namespace

TPrivateFirebird::TPrivateFirebird() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/carvina-fb-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  const std::string script = std::string(CARVINA_SOURCE_DIR) + "/tests/fbserver.sh";
  testprog::TRunResult started = testprog::RunProgram({"/bin/bash", script, "start", dir_});
  if (started.status != 0)
    throw std::runtime_error("tests/fbserver.sh could not start a server in " + dir_ + ": " + started.output);
  std::ifstream env(dir_ + "/env");
  std::string line;
  while (std::getline(env, line)) {
    // export NAME=VALUE
    if (line.rfind("export ", 0) != 0) continue;
    size_t eq = line.find('=');
    std::string name = line.substr(7, eq - 7), value = line.substr(eq + 1);
    if (!savedEnv_.count(name)) {
      const char* old = std::getenv(name.c_str());
      savedEnv_[name] = old ? old : "";
    }
    ::setenv(name.c_str(), value.c_str(), 1);
    if (name == "CARVINA_FB_PORT") port_ = value;
    if (name == "CARVINA_FB_PID") pid_ = static_cast<pid_t>(std::stol(value));
  }
  if (port_.empty() || pid_ <= 0) throw std::runtime_error("no env from tests/fbserver.sh");
}

TPrivateFirebird::~TPrivateFirebird() {
  if (pid_ > 0) Stop(SIGTERM);
  for (const auto& [name, value] : savedEnv_) {
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void TPrivateFirebird::Stop(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  if (ownChild_) {
    // A server that does not heed the signal in time is killed: a test must
    // not hang on it.
    int status;
    pid_t done = 0;
    for (int i = 0; i < 300 && (done = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  } else {
    for (int i = 0; i < 300 && !Gone(pid_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Gone(pid_)) {
      ::kill(pid_, SIGKILL);
      // Not ours to wait for, yet until it is gone it holds the port and the
      // database: a Start meanwhile would meet it.
      for (int i = 0; i < 200 && !Gone(pid_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  pid_ = -1;
}

void TPrivateFirebird::Start() {
  if (pid_ > 0) return;
  // A server without its signal thread would ignore every later SIGTERM
  // (tests/fbserver.sh signal-watch): such a start is replaced at once.
  for (int attempt = 0;; ++attempt) {
    Spawn();
    if (attempt == 4 || WatchesSignals()) return;
    Stop(SIGKILL);
  }
}

void TPrivateFirebird::Spawn() {
  // What tests/fbserver.sh gives the server: its own root, lock and temp.
  std::vector<std::string> envText = {"FIREBIRD=" + dir_ + "/root", "FIREBIRD_LOCK=" + dir_ + "/lock",
                                      "FIREBIRD_TMP=" + dir_ + "/tmp"};
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FIREBIRD", 8) != 0) env.push_back(*e);
  env.push_back(nullptr);
  std::string prog = "/usr/sbin/firebird";
  char* argv[] = {prog.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::string log = dir_ + "/server-again.log";
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start /usr/sbin/firebird");
  pid_ = pid;
  ownChild_ = true;
  for (int i = 0; i < 200 && !PortAccepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!PortAccepts(port_)) throw std::runtime_error("the restarted server does not listen on " + port_);
  for (int i = 0; i < 200; ++i) {
    if (AnswersAttachments(port_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("the restarted server on " + port_ + " does not answer attachments");
}

bool TPrivateFirebird::WatchesSignals() const {
  const std::string script = std::string(CARVINA_SOURCE_DIR) + "/tests/fbserver.sh";
  return testprog::RunProgram({"/bin/bash", script, "signal-watch", std::to_string(pid_)}).status == 0;
}

}  // namespace carvina::faults
