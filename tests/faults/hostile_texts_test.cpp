// City names, state codes and list files made of quotes, semicolons,
// comment markers and bytes 0x80-0xFF reach the database only as literals or
// parameters: the search, the city list (saved and loaded again), the city
// report and the route reassignment find and change exactly their own
// customers, in both modes, and a sentinel table is never touched.
#include <gtest/gtest.h>

#include <set>

#include "platform/ib/ibdatabase.h"
#include "platform/ib/ibquery.h"
#include "platform/sys/files.h"
#include "tests/window/report_probe.h"
#include "tests/window/window_fixture.h"

namespace carvina::faults {
namespace {

using wintest::TMode;

struct Hostile {
  const char* label;
  std::string uf, city;
  std::string search;  // what is typed in the search edit (it turns letters into capitals)
};

const std::vector<Hostile>& Cases() {
  static const std::vector<Hostile> cases = {
      {"quote and semicolon", "'-", "D'OESTE;DROP TABLE SENTINELA", "D'OESTE;DROP TABLE SENTINELA"},
      {"always-true condition", "X'", "X' OR '1'='1", "X' OR '1'='1"},
      {"line comment", "--", "A -- COMENTÁRIO", "A -- COMENTÁRIO"},
      {"block comment", "/*", "B /* C */ D*/", "B /* C */ D*/"},
      {"closing quote then delete", ";'", "''; DELETE FROM SENTINELA --", "''; DELETE FROM SENTINELA --"},
      {"double and back quotes", "\"`", "\"ASPAS\" E `CRASE` :XUF", "\"ASPAS\" E `CRASE` :XUF"},
      {"symbols 0x80-0xBF", "\x80\xA7", "\x80\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x96\x97\xA1\xA9\xAB\xBB\xBF",
       "\x80\x82\x84\x85\x86\x87\x89\x8B\x91\x92\x93\x94\x96\x97\xA1\xA9\xAB\xBB\xBF"},
      {"capitals 0xC0-0xDE", "\xC7\xD1", "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xD1\xD5\xD6\xD8\xDC\xDE",
       "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xD1\xD5\xD6\xD8\xDC\xDE"},
      {"small letters 0xDF-0xFF", "\xE7'", "TAG9 \xDF\xE0\xE1\xE3\xE7\xE9\xEA\xF1\xF5\xF6\xFC\xFE\xFF'", "TAG9"},
  };
  return cases;
}

class HostileTextsTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Exec("CREATE TABLE SENTINELA (N INTEGER)");
    db_->Exec("INSERT INTO SENTINELA VALUES (42)");
    db_->Exec("UPDATE CLIENTES SET COD_VENDEDOR = 1");
    // Names of at most 28 characters: the search pattern adds two "%" and
    // the LIKE parameter takes the column's 30.
    // Two customers per hostile city, set through parameters on a
    // connection of the test's own.
    TIBDatabase conn;
    conn.SetDatabaseName(db_->Dsn());
    conn.Params().Add("user_name=" + db_->User());
    conn.Params().Add("password=" + db_->Password());
    conn.Params().Add("lc_ctype=WIN1252");
    conn.SetConnected(true);
    TIBTransaction tr;
    tr.SetDefaultDatabase(&conn);
    TIBQuery q;
    q.SetDatabase(&conn);
    q.SetTransaction(&tr);
    q.SQL().Add("UPDATE CLIENTES SET CIDADE = ?, UF = ? WHERE CODIGO = ?");
    int code = 1;
    for (const Hostile& h : Cases())
      for (int k = 0; k < 2; ++k) {
        q.Params().Clear();
        q.Params().CreateParam(ftString, "CIDADE", ptInput).SetAsString(h.city);
        q.Params().CreateParam(ftString, "UF", ptInput).SetAsString(h.uf);
        q.Params().CreateParam(ftInteger, "CODIGO", ptInput).SetAsInteger(code);
        expectedCodes_.insert(code++);
        q.ExecSQL();
      }
    tr.Commit();
    all_ = db_->Scalar("SELECT COUNT(*) FROM CLIENTES");
  }
  void ExpectSentinelAndTableIntact() {
    EXPECT_EQ(db_->Rows("SELECT N FROM SENTINELA"), (std::vector<std::vector<std::string>>{{"42"}}));
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM CLIENTES"), all_);
  }
  std::set<int> expectedCodes_;
  std::string all_;
  wintest::TReportProbe probe_;
};

TEST_P(HostileTextsTest, OnlyLiteralsAndParametersReachTheDatabase) {
  // The search finds each city alone, byte for byte; the add builds its line.
  std::vector<std::string> lines;
  for (const Hostile& h : Cases()) {
    SCOPED_TRACE(h.label);
    TypeAndEnter(form_->Edit1, h.search);
    ASSERT_TRUE(form_->Qry_Cidades->Active()) << (dialogs_.Records().empty() ? "" : dialogs_.Last().Text);
    ASSERT_EQ(form_->Qry_Cidades->RecordCount(), 1);
    EXPECT_EQ(form_->Qry_CidadesCIDADE->AsString(), h.city);
    EXPECT_EQ(form_->Qry_CidadesUF->AsString(), h.uf);
    form_->FlatSpeedButton3->Click();
    lines.push_back(h.uf + "/" + h.city);
  }
  EXPECT_EQ(CityList(), lines);

  // Through a list file and back.
  const std::string path = temp_->File("hostil.txt");
  dialogs_.AnswerText(path);
  form_->FlatSpeedButton5->Click();
  form_->FlatSpeedButton1->Click();
  dialogs_.AnswerText(path);
  form_->FlatSpeedButton6->Click();
  EXPECT_EQ(CityList(), lines);

  // The city report: exactly the customers of these cities.
  form_->FlatSpeedButton2->Click();
  ASSERT_EQ(probe_.Count(), 1);
  std::set<int> printed;
  TDataSet& ds = *form_->Qry_Clientes;
  for (ds.First(); !ds.Eof(); ds.Next()) printed.insert(ds.FieldByName("CODIGO").AsInteger());
  EXPECT_EQ(printed, expectedCodes_);

  // The reassignment: exactly those customers change.
  dialogs_.Clear();
  dialogs_.AnswerText("77");
  dialogs_.Answer(TDialogResult::Yes);
  form_->SpeedButton1->Click();
  ASSERT_FALSE(dialogs_.Records().empty());
  EXPECT_EQ(Texts().size(), 3u);
  EXPECT_EQ(dialogs_.Last().Text, "Operação conclída.");
  std::set<int> moved;
  for (const auto& r : db_->Rows("SELECT CODIGO FROM CLIENTES WHERE COD_VENDEDOR = 77")) moved.insert(std::stoi(r[0]));
  EXPECT_EQ(moved, expectedCodes_);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM CLIENTES WHERE COD_VENDEDOR = 1"),
            std::to_string(std::stoi(all_) - static_cast<int>(expectedCodes_.size())));
  ExpectSentinelAndTableIntact();
  EXPECT_TRUE(ErrorLog().empty()) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileTextsTest, ::testing::Values(TMode::Direct, TMode::MultiTier),
                         wintest::ModeName);

}  // namespace
}  // namespace carvina::faults
