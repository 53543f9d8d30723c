// What the tests of the real xir-webserver against the run's Firebird
// server share: a database of the suite's own in db_ (each fixture makes
// its schema in its own SetUpTestSuite), and a server of the test's own,
// its log under the test server's folder, stopped and its log removed
// after the test.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/fb_test_db.h"
#include "tests/common/require.h"
#include "tests/webserver/server_process.h"

namespace carvina::webtest {

// Derived: the fixture itself, so that each fixture keeps a database of
// its own; Base: ::testing::Test, or a ::testing::TestWithParam.
template <class Derived, class Base = ::testing::Test>
class TServerFixture : public Base {
 protected:
  // The server's log is <dbDir>/<logName>_<pid>.log.
  explicit TServerFixture(std::string logName) : logName_(std::move(logName)) {}

  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override { CARVINA_REQUIRE(testdb::ServerMissing()); }
  void TearDown() override {
    server_.reset();
    if (!logPath_.empty()) std::remove(logPath_.c_str());
  }

  // A server of its own for the test, serving the alias demo.
  void Start(std::vector<std::string> args, bool withAlias = true) {
    if (withAlias) {
      args.push_back("--alias");
      args.push_back("demo=" + db_->DatabaseName());
    }
    Launch(args);
  }
  // A server of its own for the test, with these arguments and no others.
  void Launch(const std::vector<std::string>& args) {
    logPath_ = testdb::Server().dbDir + "/" + logName_ + "_" + std::to_string(getpid()) + ".log";
    server_ = std::make_unique<TServerProcess>(XIR_WEBSERVER_EXE, args, logPath_);
  }
  int Port() const { return server_->Port(); }
  static std::string User() { return testdb::Server().user; }
  static std::string Password() { return testdb::Server().password; }

  static inline testdb::TTestDatabase* db_ = nullptr;
  std::unique_ptr<TServerProcess> server_;
  std::string logPath_;

 private:
  std::string logName_;
};

}  // namespace carvina::webtest
