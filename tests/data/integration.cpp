#include "tests/data/integration.h"

#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

namespace carvina::datatest {

bool ProgramsBuilt() { return testprog::MissingProgram({"xir-webserver", "xir-seed"}).empty(); }

std::string RealPartsMissing() {
  std::string why = testdb::ServerMissing();
  if (why.empty() && !ProgramsBuilt())
    why = "xir-webserver or xir-seed not built (set CARVINA_BIN)";
  return why;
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
  if (!p.seeded)
    p.seeded = std::make_unique<SeededDatabase>(
        "data_seeded_" + std::to_string(::getpid()) + ".fdb",
        std::vector<std::string>{"--customers", "400", "--seed", "7"});
  return *p.seeded;
}

}  // namespace carvina::datatest
