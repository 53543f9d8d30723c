// The project's programs run by tests: found in CARVINA_BIN or this build,
// started as children with their output on a pipe and ended by their own
// PID only; xir-webserver on a port of the system's choice; databases
// filled by xir-seed on the Firebird server of the test run.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace carvina::testprog {

// CARVINA_BIN, else the programs of this build.
std::string ProgramPath(const std::string& name);
// The first of the names not built as an executable; "" when all are.
std::string MissingProgram(std::initializer_list<const char*> names);

struct TSpawnOptions {
  std::vector<std::string> env;  // NAME=VALUE entries ahead of this process's own
  enum class TErr { Inherit, ToOutput, ToFile } err = TErr::Inherit;
  std::string errFile;  // with ToFile: created or truncated

  static TSpawnOptions ErrToOutput(std::vector<std::string> env = {}) {
    TSpawnOptions o;
    o.env = std::move(env);
    o.err = TErr::ToOutput;
    return o;
  }
  static TSpawnOptions ErrToFile(const std::string& path) {
    TSpawnOptions o;
    o.err = TErr::ToFile;
    o.errFile = path;
    return o;
  }
};

// A child process: standard input from /dev/null, standard output on a
// pipe (standard error as the options say).
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& argv, const TSpawnOptions& options = {});
  ~TChild();  // Stop() unless it was waited for
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // The next line of its output; empty when it ended first.
  std::string ReadLine();
  // Lets go of the pipe: what it writes later goes nowhere.
  void CloseOutput();
  // Waits for the end, reading what is left; the exit status, or -1 for a signal.
  int Wait();
  // Sends the signal, gives it 5 s to end, then SIGKILL; the exit status,
  // or -1 when it ended by a signal.
  int Stop(int signal = SIGTERM);
  // Everything read from its output so far.
  const std::string& Output() const { return all_; }
  pid_t Pid() const { return pid_; }

 private:
  int Reap(int status);
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string buffered_;
  std::string all_;
};

// A program run to its end: its exit status and its standard output and
// error together.
struct TRunResult {
  int status;
  std::string output;
};
TRunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// xir-webserver on 127.0.0.1 at a port of the system's choice, read from its
// first line ("xir-webserver: listening on HOST:PORT"); stopped by its PID.
class TWebServer {
 public:
  // ProgramPath's xir-webserver, --quiet.
  TWebServer();
  // exe with "--listen 127.0.0.1:0" and then args.
  TWebServer(const std::string& exe, const std::vector<std::string>& args,
             const TSpawnOptions& options = {});

  int Port() const { return port_; }
  pid_t Pid() const { return child_->Pid(); }
  // "http://127.0.0.1:PORT" and the path; the module's URL by default.
  std::string Url(const std::string& path = "/xir") const;
  // As TChild::Stop.
  int Stop(int signal = SIGTERM) { return child_->Stop(signal); }

 private:
  std::unique_ptr<TChild> child_;
  int port_ = 0;
};

// A database on the run's Firebird server filled by ProgramPath's xir-seed,
// the credentials passed by the environment; dropped by the destructor.
class TSeededDatabase {
 public:
  // file: its name in the server's database folder; seedArgs go between
  // "--database DSN" and "--replace --quiet".
  TSeededDatabase(const std::string& file, const std::vector<std::string>& seedArgs);
  ~TSeededDatabase();
  TSeededDatabase(const TSeededDatabase&) = delete;
  TSeededDatabase& operator=(const TSeededDatabase&) = delete;

  const std::string& Dsn() const { return dsn_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }

 private:
  std::string dsn_, user_, password_;
};

}  // namespace carvina::testprog
