// The real parts the main window's tests run against: a database of the
// test's own filled by xir-seed on the Firebird server of the test run,
// and, in multi-tier mode, an xir-webserver started by the fixture on a
// loopback port, reached through a settings file in a temporary folder.
// Only the person's answers are stand-ins (the recording dialogs).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/VornIBDatabase.h"
#include "platform/ui/backend_headless.h"
#include "platform/ui/dialogs_recording.h"
#include "tests/common/programs.h"
#include "tests/common/require.h"
#include "tests/common/temp_dir.h"
#include "window/FormPrincipal.h"

namespace carvina::wintest {

enum class TMode { Direct, MultiTier };
std::string ModeName(const ::testing::TestParamInfo<TMode>& info);

using testprog::ProgramPath;
using testprog::RunProgram;
using testprog::TRunResult;

// xir-webserver for the module, its standard error with its output.
class TWebServer : public testprog::TWebServer {
 public:
  TWebServer();
};

// A seeded database of the test's own, dropped at the end.
class TSeededDatabase : public testprog::TSeededDatabase {
 public:
  explicit TSeededDatabase(const std::string& tag, int customers = 300);

  // Straight to the database, outside the window: rows as texts (NULL as
  // "<null>"), and statements committed at once.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) const;
  std::string Scalar(const std::string& sql) const;
  void Exec(const std::string& sql) const;
};

using testutil::TTempDir;

// Whether the Firebird server and the programs are there.
bool RealPartsAvailable(std::string& why);

// Empty when they are, else the reason for CARVINA_REQUIRE.
inline std::string RealPartsMissing() {
  std::string why;
  return RealPartsAvailable(why) ? std::string() : why;
}

// The window started as CallProc starts it, on a fresh seeded database.
class WindowTest : public ::testing::TestWithParam<TMode> {
 protected:
  void SetUp() override;
  void TearDown() override;

  TMode Mode() const { return GetParam(); }
  // Writes the settings file: multi-tier on with the web server's URL, or off.
  void WriteSettings(bool multiTier);
  // Runs the CallProc start-up sequence on a new window; false when the
  // sequence ended with its notice.
  bool Start(const std::string& user, const std::string& password);

  // The error log's text ("" when there is none).
  std::string ErrorLog() const;
  // The texts of the boxes shown since the last Clear, in order.
  std::vector<std::string> Texts() const;
  std::vector<TDialogKind> Kinds() const;

  // Lines of a city list put straight into the list box.
  void SetCityList(const std::vector<std::string>& lines);
  std::vector<std::string> CityList() const;

  // Presses Enter in an edit after typing text into it.
  void TypeAndEnter(TEdit* edit, const std::string& text);

  TRecordingDialogs dialogs_;
  std::unique_ptr<TTempDir> temp_;
  std::unique_ptr<TSeededDatabase> db_;
  std::unique_ptr<TWebServer> web_;
  TFormPrincipal* form_ = nullptr;
  int hostClosed_ = 0;
  std::vector<std::string> startupNotices_;

 private:
  TUiDialogs* oldDialogs_ = nullptr;
};

// Every row's texts of a dataset, current row order.
std::vector<std::vector<std::string>> DataSetRows(TDataSet& ds);

}  // namespace carvina::wintest
