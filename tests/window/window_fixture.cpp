#include "tests/window/window_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/sys/error_log.h"
#include "module/module.h"
#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/files.h"
#include "tests/common/fb_test_db.h"

namespace carvina::wintest {

namespace {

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

bool RealPartsAvailable(std::string& why) {
  if (!testdb::ServerConfigured()) {
    why = "CARVINA_FB_PORT is not set: no Firebird test server";
    return false;
  }
  std::string missing = testprog::MissingProgram({"xir-seed", "xir-webserver"});
  if (!missing.empty()) {
    why = missing + " not built (set CARVINA_BIN)";
    return false;
  }
  return true;
}

// ---- Processes ----------------------------------------------------------------

TWebServer::TWebServer()
    : testprog::TWebServer(ProgramPath("xir-webserver"), {"--quiet"},
                           testprog::TSpawnOptions::ErrToOutput()) {}

// ---- Databases ------------------------------------------------------------------

TSeededDatabase::TSeededDatabase(const std::string& tag, int customers)
    : testprog::TSeededDatabase(UniqueTag(tag) + ".fdb", {"--customers", std::to_string(customers),
                                                          "--orders-per-customer", "4"}) {}

std::vector<std::vector<std::string>> TSeededDatabase::Rows(const std::string& sql) const {
  TConn c(Dsn(), User(), Password());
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
  TConn c(Dsn(), User(), Password());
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

// ---- The fixture ----------------------------------------------------------------

void WindowTest::SetUp() {
  CARVINA_REQUIRE(RealPartsMissing());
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
    return static_cast<TModuleMainWindow*>(form_);
  };
  services.notifyHostOpened = [] {};
  services.notifyHostClosed = [this] { ++hostClosed_; };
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
