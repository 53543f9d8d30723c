// The Firebird server stopped, or killed mid-command, while the window is
// open in direct mode: the command that meets the dead attachment fails
// with its message, the next one attaches afresh, and a route reassignment
// cut in the middle leaves every city whole or untouched.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/ib/fb_api.h"
#include "tests/faults/private_firebird.h"
#include "tests/window/window_fixture.h"

namespace carvina::faults {
namespace {

using wintest::TMode;

const std::string kHint = "\r\rPara mais informações fale com o Administrador do Sistema";

// The real isc_dsql_execute, called first; then the test's hook, so the
// server can be killed at an exact point of a command.
decltype(&isc_dsql_execute) gRealExecute = nullptr;
std::function<void()> gAfterExecute;

ISC_STATUS HookedExecute(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short dialect,
                         const XSQLDA* in) {
  ISC_STATUS r = gRealExecute(st, tr, stmt, dialect, in);
  if (gAfterExecute) gAfterExecute();
  return r;
}

class TExecuteHook {
 public:
  explicit TExecuteHook(std::function<void()> after) : api_(FbApi()) {
    gRealExecute = api_.dsqlExecute;
    gAfterExecute = std::move(after);
    api_.dsqlExecute = &HookedExecute;
    OverrideFbApi(&api_);
  }
  ~TExecuteHook() {
    OverrideFbApi(nullptr);
    gAfterExecute = nullptr;
  }
  TExecuteHook(const TExecuteHook&) = delete;
  TExecuteHook& operator=(const TExecuteHook&) = delete;

 private:
  TFbApi api_;  // the client's table with the hook in place of isc_dsql_execute
};

class ServerRestartTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(std::filesystem::exists("/usr/sbin/firebird") ? "" : "no /usr/sbin/firebird");
    fb_ = std::make_unique<TPrivateFirebird>();
    WindowTest::SetUp();
  }
  void TearDown() override {
    if (fb_ && !fb_->Running()) fb_->Start();  // the database is dropped through it
    WindowTest::TearDown();
    fb_.reset();
  }
  // The first n (UF, CIDADE) pairs that have customers.
  std::vector<std::pair<std::string, std::string>> Cities(size_t n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : db_->Rows("SELECT DISTINCT UF, CIDADE FROM CLIENTES WHERE CIDADE <> '' ORDER BY 1, 2"))
      if (out.size() < n) out.emplace_back(r[0], r[1]);
    return out;
  }
  static std::string Q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  int Count(const std::pair<std::string, std::string>& c, const std::string& extra = "") {
    return std::stoi(db_->Scalar("SELECT COUNT(*) FROM CLIENTES WHERE UF = " + Q(c.first) + " AND CIDADE = " +
                                 Q(c.second) + extra));
  }
  int Moved(const std::pair<std::string, std::string>& c, int code) {
    return Count(c, " AND COD_VENDEDOR = " + std::to_string(code) + " AND ULTIMA_ATUALIZACAO = CURRENT_DATE");
  }
  int Untouched(const std::pair<std::string, std::string>& c) {
    return Count(c, " AND COD_VENDEDOR = 1 AND ULTIMA_ATUALIZACAO = '2000-01-01'");
  }
  void Reassign(const std::vector<std::pair<std::string, std::string>>& cities, const std::string& code) {
    std::vector<std::string> lines;
    for (const auto& c : cities) lines.push_back(c.first + "/" + c.second);
    SetCityList(lines);
    dialogs_.Clear();
    dialogs_.AnswerText(code);
    dialogs_.Answer(TDialogResult::Yes);
    form_->SpeedButton1->Click();
  }
  std::unique_ptr<TPrivateFirebird> fb_;
};

// The search: the command that meets the dead attachment is reported
// through the error handler (block, then the notice); the next one works.
TEST_P(ServerRestartTest, CommandAfterTheServerCameBackReconnects) {
  struct Case {
    const char* label;
    bool commandWhileDown;  // else the server is back before the command
  } cases[] = {{"stopped and started again before the command", false},
               {"command while stopped, next one after the start", true}};
  const size_t expected = db_->Rows("SELECT DISTINCT CIDADE, UF FROM CLIENTES WHERE CIDADE LIKE '%SÃO%'").size();
  ASSERT_GT(expected, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string logBefore = ErrorLog();
    dialogs_.Clear();
    fb_->Stop(SIGTERM);
    if (!c.commandWhileDown) fb_->Start();
    TypeAndEnter(form_->Edit1, "SÃO");
    ASSERT_EQ(dialogs_.Records().size(), 1u);
    const TDialogRecord& notice = dialogs_.Last();
    EXPECT_EQ(notice.Kind, TDialogKind::Notice);
    ASSERT_GT(notice.Text.size(), kHint.size());
    EXPECT_EQ(notice.Text.substr(notice.Text.size() - kHint.size()), kHint);
    const std::string message = notice.Text.substr(0, notice.Text.size() - kHint.size());
    const std::string log = ErrorLog();
    ASSERT_EQ(log.compare(0, logBefore.size(), logBefore), 0) << "earlier blocks intact";
    const std::string block = log.substr(logBefore.size());
    EXPECT_NE(block.find("Tipo de Erro.........: EIBInterBaseError\r\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Descrição............: " + message), std::string::npos) << block;
    EXPECT_FALSE(form_->Qry_Cidades->Active());
    EXPECT_EQ(form_->Edit1->Text(), "SÃO");  // the failed search keeps the text

    if (c.commandWhileDown) fb_->Start();
    dialogs_.Clear();
    TypeAndEnter(form_->Edit1, "SÃO");
    EXPECT_TRUE(dialogs_.Records().empty()) << dialogs_.Last().Text;
    EXPECT_EQ(wintest::DataSetRows(*form_->Qry_Cidades).size(), expected);
    EXPECT_EQ(ErrorLog(), log);  // nothing more logged
  }
}

// A reassignment right after a restart: its first city meets the dead
// attachment and fails with the per-city message; the others reconnect.
TEST_P(ServerRestartTest, ReassignmentAfterARestartLosesOnlyItsFirstCity) {
  db_->Exec("UPDATE CLIENTES SET COD_VENDEDOR = 1, ULTIMA_ATUALIZACAO = '2000-01-01'");
  const auto cities = Cities(3);
  ASSERT_EQ(cities.size(), 3u);
  fb_->Stop(SIGTERM);
  fb_->Start();
  Reassign(cities, "9");
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], "Não foi póssível mudar rota.");
  EXPECT_EQ(texts[3], "Operação conclída.");
  EXPECT_EQ(Untouched(cities[0]), Count(cities[0]));
  EXPECT_EQ(Moved(cities[1], 9), Count(cities[1]));
  EXPECT_EQ(Moved(cities[2], 9), Count(cities[2]));
  EXPECT_TRUE(ErrorLog().empty());  // the per-city guard logs nothing
}

// kill -9 right after the 6th city's UPDATE ran, before its commit: cities
// 1 to 5 are committed, the 6th dies with the server, the rest cannot
// attach; each failed city gets its message, the log is left as it was.
TEST_P(ServerRestartTest, ServerKilledInTheMiddleOfAReassignment) {
  db_->Exec("UPDATE CLIENTES SET COD_VENDEDOR = 1, ULTIMA_ATUALIZACAO = '2000-01-01'");
  const auto cities = Cities(20);
  ASSERT_EQ(cities.size(), 20u);
  std::vector<int> customers;
  for (const auto& c : cities) customers.push_back(Count(c));
  Application().HandleException(form_, EDatabaseError("um erro anterior"));
  const std::string logBefore = ErrorLog();
  ASSERT_FALSE(logBefore.empty());
  {
    int executes = 0;
    TExecuteHook hook([&] {
      if (++executes == 6) fb_->Stop(SIGKILL);
    });
    Reassign(cities, "9");
    EXPECT_EQ(executes, 6);
  }
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 2u + 15u + 1u);
  for (size_t i = 2; i < 17; ++i) EXPECT_EQ(texts[i], "Não foi póssível mudar rota.") << i;
  EXPECT_EQ(texts.back(), "Operação conclída.");
  EXPECT_EQ(ErrorLog(), logBefore);

  fb_->Start();
  for (size_t i = 0; i < cities.size(); ++i) {
    SCOPED_TRACE(cities[i].first + "/" + cities[i].second);
    ASSERT_EQ(Count(cities[i]), customers[i]);
    if (i < 5)
      EXPECT_EQ(Moved(cities[i], 9), customers[i]);
    else
      EXPECT_EQ(Untouched(cities[i]), customers[i]);
  }
  // The same window carries on: the cities left over move now.
  Reassign(std::vector<std::pair<std::string, std::string>>(cities.begin() + 5, cities.end()), "9");
  EXPECT_EQ(Texts().size(), 3u);
  for (size_t i = 5; i < cities.size(); ++i) EXPECT_EQ(Moved(cities[i], 9), customers[i]);
}

INSTANTIATE_TEST_SUITE_P(Modes, ServerRestartTest, ::testing::Values(TMode::Direct), wintest::ModeName);

}  // namespace
}  // namespace carvina::faults
