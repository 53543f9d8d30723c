#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "module/module.h"
#include "platform/sys/error_log.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"
#include "tests/common/temp_dir.h"
#include "window/main_window.h"

namespace carvina {
namespace {

// Records what the sequence asks of the window; fails at a chosen step.
class RecordingWindow : public TModuleMainWindow {
 public:
  RecordingWindow(std::vector<std::string>& log, std::string failAt)
      : log_(log), failAt_(std::move(failAt)) {}

  // Kept, not recorded: the tests give them as the window would.
  void SetNotices(TMainWindowNotices n) override { notices = std::move(n); }
  TMainWindowNotices notices;

  WindowHandle StartupHandle() const override { return const_cast<RecordingWindow*>(this); }
  void StartupSetCaption(const std::string& c) override { Step("SetCaption(" + c + ")"); }
  void StartupDisconnect() override { Step("DisconnectDatabase"); }
  void StartupSetDatabaseName(const std::string& n) override { Step("SetDatabaseName(" + n + ")"); }
  void StartupSetCredentials(const std::string& u, const std::string& p) override {
    Step("SetCredentials(" + u + "," + p + ")");
  }
  void StartupConnect() override { Step("ConnectDatabase"); }
  void StartupOpenCities() override { Step("OpenCityQuery"); }
  void StartupCentrePages() override { Step("CentrePages"); }
  void StartupShowPages() override { Step("ShowPages"); }
  void StartupRestartSalespersonTransaction() override { Step("RestartSalespersonTransaction"); }
  void StartupOpenSalespersons() override { Step("OpenSalespersons"); }
  void StartupSelectFirstTab() override { Step("SelectFirstTab"); }
  void StartupShow() override { Step("Show"); }

 private:
  void Step(const std::string& s) {
    log_.push_back(s);
    if (s.substr(0, s.find('(')) == failAt_)
      throw EIBInterBaseError("Your user name and password are not defined", -902, 335544472);
  }
  std::vector<std::string>& log_;
  std::string failAt_;
};

const std::vector<std::string> kAllSteps = {
    "create",
    "notify(7)",
    "SetCaption(Clientes - Filial)",
    "DisconnectDatabase",
    "SetDatabaseName(srv:/dados/xir.fdb)",
    "SetCredentials(SYSDBA,masterkey)",
    "ConnectDatabase",
    "OpenCityQuery",
    "CentrePages",
    "ShowPages",
    "RestartSalespersonTransaction",
    "OpenSalespersons",
    "SelectFirstTab",
    "Show",
};

std::filesystem::path& LogFolder() {
  static std::filesystem::path p;
  return p;
}
std::filesystem::path LogFolderProvider() { return LogFolder(); }

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ModuleWindow = nullptr;
    ModuleId = 0;
    LogFolder() = folder_.Path();
    previousFolder_ = SetHostFolderProvider(&LogFolderProvider);
  }
  void TearDown() override {
    for (auto* w : windows_) delete w;
    ModuleWindow = nullptr;
    SetHostFolderProvider(previousFolder_);
  }
  std::string Log() const {
    const std::string path = folder_.File("XIRError.log");
    return FileExists(path) ? ReadFile(path) : "";
  }
  testutil::TTempDir folder_;
  THostFolderProvider previousFolder_ = nullptr;

  TStartupArgs Args(std::int32_t id = 7) {
    TStartupArgs a;
    a.caption = "Clientes - Filial";
    a.parent = &parentDummy_;
    a.moduleId = id;
    a.database = "srv:/dados/xir.fdb";
    a.user = "SYSDBA";
    a.password = "masterkey";
    return a;
  }

  // failAt: the step (by its record) that throws; "create" makes the
  // creation fail.
  TStartupServices Services(const std::string& failAt = "") {
    TStartupServices s;
    s.createWindow = [this, failAt](WindowHandle parent) -> TModuleMainWindow* {
      log_.push_back("create");
      EXPECT_EQ(parent, &parentDummy_);
      if (failAt == "create") throw std::runtime_error("no window");
      windows_.push_back(new RecordingWindow(log_, failAt));
      return windows_.back();
    };
    s.notifyHostOpened = [this] {
      // The globals are set before the host hears of the window.
      EXPECT_EQ(ModuleWindow, windows_.empty() ? nullptr : windows_.back()->StartupHandle());
      log_.push_back("notify(" + std::to_string(ModuleId) + ")");
    };
    s.notifyHostClosed = [this] { ++hostClosed_; };
    s.showNotice = [this](const std::string& text, WindowHandle owner) {
      notices_.push_back(text);
      EXPECT_EQ(owner, &parentDummy_);
    };
    return s;
  }

  int parentDummy_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> notices_;
  std::vector<RecordingWindow*> windows_;
  int hostClosed_ = 0;
};

TEST_F(Startup, RunsTheStepsInOrderAndShowsNoNotice) {
  RunStartupSequence(Args(), Services());
  EXPECT_EQ(log_, kAllSteps);
  EXPECT_TRUE(notices_.empty());
  ASSERT_EQ(windows_.size(), 1u);
  EXPECT_EQ(ModuleWindow, windows_[0]->StartupHandle());
  EXPECT_EQ(ModuleId, 7);
}

TEST_F(Startup, EmptyTextsPassThroughEmpty) {
  TStartupArgs a = Args();
  a.caption.clear();
  a.user.clear();
  a.password.clear();
  RunStartupSequence(a, Services());
  EXPECT_EQ(log_[2], "SetCaption()");
  EXPECT_EQ(log_[5], "SetCredentials(,)");
  EXPECT_TRUE(notices_.empty());
}

TEST_F(Startup, AFailingStepEndsTheSequenceWithOneNoticeAndKeepsTheWindow) {
  // Every step from the caption on, failing in turn.
  for (size_t failing = 2; failing < kAllSteps.size(); ++failing) {
    log_.clear();
    notices_.clear();
    std::string step = kAllSteps[failing].substr(0, kAllSteps[failing].find('('));
    RunStartupSequence(Args(), Services(step));
    std::vector<std::string> expected(kAllSteps.begin(), kAllSteps.begin() + failing + 1);
    EXPECT_EQ(log_, expected) << step;
    ASSERT_EQ(notices_.size(), 1u) << step;
    EXPECT_EQ(notices_[0], "Módulo iniciando com recursos limitados.");
    EXPECT_EQ(ModuleWindow, windows_.back()->StartupHandle()) << step;
    EXPECT_EQ(ModuleId, 7);
  }
}

TEST_F(Startup, FailedCreationKeepsTheFormerWindowAndTellsTheHostNothing) {
  RunStartupSequence(Args(7), Services());
  WindowHandle first = ModuleWindow;
  log_.clear();
  RunStartupSequence(Args(9), Services("create"));
  EXPECT_EQ(log_, std::vector<std::string>{"create"});
  EXPECT_EQ(notices_, std::vector<std::string>{kStartupNotice});
  EXPECT_EQ(ModuleWindow, first);
  EXPECT_EQ(ModuleId, 7);
}

TEST_F(Startup, ASecondCallBelongsToTheNewerWindow) {
  RunStartupSequence(Args(7), Services());
  RunStartupSequence(Args(9), Services());
  ASSERT_EQ(windows_.size(), 2u);
  EXPECT_EQ(ModuleWindow, windows_[1]->StartupHandle());
  EXPECT_EQ(ModuleId, 9);
  // The older window going away (its destroyed notice) leaves the newer one
  // remembered...
  ASSERT_TRUE(windows_[0]->notices.destroyed);
  windows_[0]->notices.destroyed(windows_[0]->StartupHandle());
  EXPECT_EQ(ModuleWindow, windows_[1]->StartupHandle());
  // ...the newer one going away leaves none, and the number stays.
  windows_[1]->notices.destroyed(windows_[1]->StartupHandle());
  EXPECT_EQ(ModuleWindow, nullptr);
  EXPECT_EQ(ModuleId, 9);
}

TEST_F(Startup, TheWindowClosingTellsTheHostAlsoAfterAFailedStartUp) {
  // No failure, the first step failing, the last one failing.
  for (const char* failAt : {"", "SetCaption", "Show"}) {
    SCOPED_TRACE(failAt);
    hostClosed_ = 0;
    RunStartupSequence(Args(), Services(failAt));
    const TMainWindowNotices& n = windows_.back()->notices;
    ASSERT_TRUE(n.closed);
    EXPECT_EQ(hostClosed_, 0);
    n.closed();
    EXPECT_EQ(hostClosed_, 1);
  }
}

// The notice says only that start-up failed: the cause goes to the log, one
// block per failed start-up, written before the notice shows.
TEST_F(Startup, AFailedStartUpLogsItsCauseBeforeTheNotice) {
  RunStartupSequence(Args(), Services());
  EXPECT_EQ(Log(), "") << "a start-up that works logs nothing";
  struct Case {
    const char* failAt;
    const char* cls;
    const char* message;
  } cases[] = {
      {"ConnectDatabase", "EIBInterBaseError", "Your user name and password are not defined"},
      {"OpenCityQuery", "EIBInterBaseError", "Your user name and password are not defined"},
      {"create", "Exception", "no window"},  // a C++ error of no class of ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    const std::string before = Log();
    TStartupServices s = Services(c.failAt);
    std::string logAtNotice;
    s.showNotice = [&](const std::string& text, WindowHandle) {
      notices_.push_back(text);
      logAtNotice = Log();
    };
    notices_.clear();
    RunStartupSequence(Args(), s);
    ASSERT_EQ(notices_, std::vector<std::string>{kStartupNotice});
    const std::string after = Log();
    EXPECT_EQ(logAtNotice, after);
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    const std::string block = after.substr(before.size());
    EXPECT_NE(block.find(std::string("Tipo de Erro.........: ") + c.cls + "\r\n"), std::string::npos) << block;
    EXPECT_NE(block.find(std::string("Descrição............: ") + c.message + "\r\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Objeto com foco......: \r\nMódulo...............: Clientes - Filial\r\n"),
              std::string::npos)
        << block;
    EXPECT_EQ(block.find("DATA/HORA", block.find("DATA/HORA") + 1), std::string::npos) << "one block";
  }
}

TEST_F(Startup, ANoticeThatFailsDoesNotEscape) {
  TStartupServices s = Services("ConnectDatabase");
  s.showNotice = [](const std::string&, WindowHandle) { throw std::runtime_error("no box"); };
  RunStartupSequence(Args(), s);
  EXPECT_EQ(log_.back(), "ConnectDatabase");
}

}  // namespace
}  // namespace carvina
