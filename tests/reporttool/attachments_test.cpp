// How many attachments a direct city report opens, as the database sees
// them: an ON CONNECT trigger logs every attachment with its client's
// process, so the tool's are told apart from the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "platform/sys/files.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class ReportAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(RealPartsMissing());
    CARVINA_REQUIRE(::access(ProgramPath("carvina-report").c_str(), X_OK) == 0
                        ? ""
                        : "carvina-report not built");
    temp_ = std::make_unique<TTempDir>();
    db_ = std::make_unique<TSeededDatabase>("attachments", 400);
    // A blob for every customer: more than the fetch reads in line before
    // any readers start.
    db_->Exec("UPDATE CLIENTES SET OBS = 'observação ' || CODIGO");
    db_->Exec("CREATE TABLE CONNECT_LOG (ATT BIGINT, PID INTEGER)");
    db_->Exec(
        "CREATE TRIGGER LOG_CONNECT ON CONNECT AS BEGIN "
        "INSERT INTO CONNECT_LOG VALUES (CURRENT_CONNECTION, "
        "CAST(RDB$GET_CONTEXT('SYSTEM', 'CLIENT_PID') AS INTEGER)); END");
    // Every city of the database: the report lists all 400 customers.
    std::string list;
    for (const auto& row : db_->Rows("SELECT DISTINCT UF || '/' || CIDADE FROM CLIENTES"))
      list += row[0] + "\r\n";
    list_ = temp_->File("cidades.txt");
    WriteFileAtomic(list_, list);
  }

  // Runs the city report (with a settings file holding lines, when given)
  // and returns the attachments of other processes than this one that the
  // database logged meanwhile.
  int CityReportAttachments(const std::string& settingsLines) {
    db_->Exec("DELETE FROM CONNECT_LOG");
    std::vector<std::string> argv{ProgramPath("carvina-report"), "--database", db_->Dsn(),
                                  "--user", db_->User()};
    if (!settingsLines.empty()) {
      const std::string ini = temp_->File("XIR.ini");
      WriteFileAtomic(ini, "[General]\r\n" + settingsLines);
      argv.insert(argv.end(), {"--settings", ini});
    }
    const std::string pdf = temp_->File("cidades.pdf");
    argv.insert(argv.end(), {"city", "--list", list_, "--pdf", pdf});
    TRunResult r = RunProgram(argv, {"CARVINA_PASSWORD=" + db_->Password()});
    EXPECT_EQ(r.status, 0) << r.output;
    return std::stoi(db_->Scalar("SELECT COUNT(DISTINCT ATT) FROM CONNECT_LOG WHERE PID <> " +
                                 std::to_string(::getpid())));
  }

  std::unique_ptr<TTempDir> temp_;
  std::unique_ptr<TSeededDatabase> db_;
  std::string list_;
};

TEST_F(ReportAttachmentsTest, ACityReportOpensOneAttachmentUnlessTheSettingsAskForReaders) {
  ASSERT_EQ(db_->Scalar("SELECT COUNT(*) FROM CLIENTES WHERE OBS IS NOT NULL"), "400");
  struct Case {
    const char* settings;
    int attachments;
  } const cases[] = {
      {"", 1},                      // no settings file: the module's default
      {"BlobReaders=0\r\n", 1},
      {"BlobReaders=3\r\n", 4},     // the report's own and three readers
      {"BlobReaders=99\r\n", 17},   // bounded to 16 readers
      {"BlobReaders=-2\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(CityReportAttachments(c.settings), c.attachments);
  }
}

}  // namespace
}  // namespace carvina::wintest
