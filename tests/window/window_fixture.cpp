#include "tests/window/window_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "module/error_log.h"
#include "module/module.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/files.h"
#include "tests/common/fb_test_db.h"

extern char** environ;

namespace carvina::wintest {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

pid_t Spawn(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& extraEnv) {
  std::vector<char*> env;
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawn_file_actions_adddup2(&fa, outFd, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

std::string& LogFolder() {
  static std::string folder;
  return folder;
}
std::filesystem::path TestLogFolder() { return LogFolder(); }

std::string UniqueTag(const std::string& tag) {
  static std::atomic<int> n{0};
  return tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// A connection of the test's own to the seeded database.
struct TConn {
  TIBDatabase db;
  TIBTransaction tr;
  TConn(const std::string& dsn, const std::string& user, const std::string& password) {
    db.SetDatabaseName(dsn);
    db.Params().Add("user_name=" + user);
    db.Params().Add("password=" + password);
    db.SetConnected(true);
    tr.SetDefaultDatabase(&db);
    db.SetDefaultTransaction(&tr);
  }
};

}  // namespace

std::string ModeName(const ::testing::TestParamInfo<TMode>& info) {
  return info.param == TMode::Direct ? "Direct" : "MultiTier";
}

std::string ProgramPath(const std::string& name) {
  std::string dir = Env("CARVINA_BIN");
  if (dir.empty()) dir = CARVINA_TEST_BIN_DIR;
  return dir + "/" + name;
}

bool RealPartsAvailable(std::string& why) {
  if (!testdb::ServerConfigured()) {
    why = "CARVINA_FB_PORT is not set: no Firebird test server";
    return false;
  }
  for (const char* p : {"xir-seed", "xir-webserver"}) {
    if (::access(ProgramPath(p).c_str(), X_OK) != 0) {
      why = std::string(p) + " not built (set CARVINA_BIN)";
      return false;
    }
  }
  return true;
}

// ---- Processes ----------------------------------------------------------------

TChild::TChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  try {
    pid_ = Spawn(argv, fds[1], env);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  out_ = fds[0];
}

TChild::~TChild() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) ::close(out_);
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
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<size_t>(n));
    all_.append(buf, static_cast<size_t>(n));
  }
}

int TChild::Wait() {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_, buf, sizeof buf)) > 0) all_.append(buf, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TRunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  TChild child(argv, env);
  int status = child.Wait();
  return {status, child.Output()};
}

TWebServer::TWebServer() {
  child_ = std::make_unique<TChild>(
      std::vector<std::string>{ProgramPath("xir-webserver"), "--listen", "127.0.0.1:0", "--quiet"});
  // "xir-webserver: listening on 127.0.0.1:PORT"
  std::string line = child_->ReadLine();
  size_t colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("xir-webserver did not start: " + line);
  url_ = "http://127.0.0.1:" + line.substr(colon + 1) + "/xir";
}

// ---- Databases ------------------------------------------------------------------

TSeededDatabase::TSeededDatabase(const std::string& tag, int customers) {
  testdb::TServer s = testdb::Server();
  dsn_ = testdb::Dsn(s.dbDir + "/" + UniqueTag(tag) + ".fdb");
  user_ = s.user;
  password_ = s.password;
  // The credentials by the environment, off the command line.
  TRunResult r = RunProgram({ProgramPath("xir-seed"), "--database", dsn_, "--customers",
                             std::to_string(customers), "--orders-per-customer", "4", "--replace",
                             "--quiet"},
                            {"ISC_USER=" + user_, "ISC_PASSWORD=" + password_});
  if (r.status != 0) throw std::runtime_error("xir-seed failed: " + r.output);
}

TSeededDatabase::~TSeededDatabase() { testdb::DropDatabase(dsn_); }

std::vector<std::vector<std::string>> TSeededDatabase::Rows(const std::string& sql) const {
  TConn c(dsn_, user_, password_);
  TIBClientDataSet q;
  q.SetDBConnection(&c.db);
  q.SetDBTransaction(&c.tr);
  q.SetCommandText(sql);
  q.Open();
  std::vector<std::vector<std::string>> rows = DataSetRows(q);
  c.tr.Commit();
  return rows;
}

std::string TSeededDatabase::Scalar(const std::string& sql) const {
  auto rows = Rows(sql);
  if (rows.empty() || rows[0].empty()) throw std::runtime_error("no value: " + sql);
  return rows[0][0];
}

void TSeededDatabase::Exec(const std::string& sql) const {
  TConn c(dsn_, user_, password_);
  TIBQuery q;
  q.SetDatabase(&c.db);
  q.SetTransaction(&c.tr);
  q.SQL().Add(sql);
  q.ExecSQL();
  c.tr.Commit();
}

std::vector<std::vector<std::string>> DataSetRows(TDataSet& ds) {
  std::vector<std::vector<std::string>> rows;
  if (!ds.Active()) return rows;
  ds.First();
  while (!ds.Eof()) {
    std::vector<std::string> row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      TField& f = ds.Fields(i);
      row.push_back(f.IsNull() ? "<null>" : f.AsString());
    }
    rows.push_back(std::move(row));
    ds.Next();
  }
  return rows;
}

// ---- Temporary folder -----------------------------------------------------------

TTempDir::TTempDir() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string tmpl = base + "/carvina-window-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// ---- The fixture ----------------------------------------------------------------

void WindowTest::SetUp() {
  CARVINA_REQUIRE_WINDOW_PARTS();
  oldDialogs_ = SetDialogs(&dialogs_);
  temp_ = std::make_unique<TTempDir>();
  LogFolder() = temp_->Path();
  SetHostFolderProvider(&TestLogFolder);
  db_ = std::make_unique<TSeededDatabase>("window");
  if (Mode() == TMode::MultiTier) web_ = std::make_unique<TWebServer>();
  WriteSettings(Mode() == TMode::MultiTier);
  ASSERT_TRUE(Start(db_->User(), db_->Password()))
      << (startupNotices_.empty() ? "" : startupNotices_[0]);
  dialogs_.Clear();
}

void WindowTest::TearDown() {
  if (form_) delete form_;
  form_ = nullptr;
  Application().ProcessMessages();
  web_.reset();  // lets go of the database before it is dropped
  db_.reset();
  SetSettingsPathForTests("");
  SetHostFolderProvider(nullptr);
  temp_.reset();
  SetDialogs(oldDialogs_);
}

void WindowTest::WriteSettings(bool multiTier) {
  std::string ini = "[General]\r\n";
  ini += std::string("WebServerActive=") + (multiTier ? "1" : "0") + "\r\n";
  if (web_) ini += "URLBase=" + web_->Url() + "\r\n";
  WriteFileAtomic(temp_->File("XIR.ini"), ini);
  SetSettingsPathForTests(temp_->File("XIR.ini"));
}

bool WindowTest::Start(const std::string& user, const std::string& password) {
  bool failed = false;
  TStartupArgs args;
  args.caption = "Clientes Por Cidade";
  args.moduleId = 42;
  args.database = db_->Dsn();
  args.user = user;
  args.password = password;
  TStartupServices services;
  services.createWindow = [this](WindowHandle) {
    form_ = new TFormPrincipal();
    form_->OnHostClosed = [this] { ++hostClosed_; };
    return &form_->ModuleWindow();
  };
  services.notifyHostOpened = [] {};
  services.showNotice = [&](const std::string& text, WindowHandle) {
    startupNotices_.push_back(text);
    failed = true;
  };
  RunStartupSequence(args, services);
  return !failed;
}

std::string WindowTest::ErrorLog() const {
  std::string path = temp_->File("XIRError.log");
  return FileExists(path) ? ReadFile(path) : std::string();
}

std::vector<std::string> WindowTest::Texts() const {
  std::vector<std::string> out;
  for (const TDialogRecord& r : dialogs_.Records()) out.push_back(r.Text);
  return out;
}

std::vector<TDialogKind> WindowTest::Kinds() const {
  std::vector<TDialogKind> out;
  for (const TDialogRecord& r : dialogs_.Records()) out.push_back(r.Kind);
  return out;
}

void WindowTest::SetCityList(const std::vector<std::string>& lines) {
  form_->ListBox1->Items().Assign(lines);
}

std::vector<std::string> WindowTest::CityList() const { return form_->ListBox1->Items().Lines(); }

void WindowTest::TypeAndEnter(TEdit* edit, const std::string& text) {
  edit->SelectAll();
  edit->TypeText(text);
  edit->PressKey(vk::Return);
}

}  // namespace carvina::wintest
