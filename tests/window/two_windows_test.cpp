// Two module windows open at once, as a host may open them: each print
// button prints the rows of its own window, also once the other is closed.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/window/report_probe.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class TwoWindowsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    first_ = form_;
    ASSERT_TRUE(Start(db_->User(), db_->Password()));
    second_ = form_;
    ASSERT_NE(first_, second_);
  }
  void TearDown() override {
    if (first_ && first_ != form_) delete first_;
    WindowTest::TearDown();
  }
  // Codes of the customers of one city, as the report prints them.
  std::vector<std::string> CodesOf(const std::string& uf, const std::string& city) {
    std::vector<std::string> codes;
    for (const auto& row : db_->Rows("SELECT CODIGO FROM CLIENTES WHERE UF = '" + uf + "' AND CIDADE = '" + city + "'"))
      codes.push_back(std::string(row[0].size() < 5 ? 5 - row[0].size() : 0, '0') + row[0]);
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  std::vector<std::string> Printed() {
    std::vector<std::string> codes = probe_.Codes();
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  TFormPrincipal* first_ = nullptr;
  TFormPrincipal* second_ = nullptr;
  TReportProbe probe_;
};

TEST_P(TwoWindowsTest, EachWindowPrintsItsOwnDataAndTheSecondPrintsAfterTheFirstCloses) {
  first_->ListBox1->Items().Add("SP/SÃO JOSÉ");
  second_->ListBox1->Items().Add("SC/SÃO JOSÉ");
  TypeAndEnter(first_->ECodigo, "42");
  const auto first = CodesOf("SP", "SÃO JOSÉ"), second = CodesOf("SC", "SÃO JOSÉ");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  // Printed from the second window first, then the first, then the second
  // again: no window's statement or list leaks into the other's report.
  second_->FlatSpeedButton2->Click();
  EXPECT_EQ(Printed(), second);
  first_->FlatSpeedButton2->Click();
  EXPECT_EQ(Printed(), first);
  second_->Button4->Click();  // its individual list is empty
  ASSERT_EQ(probe_.Count(), 3);
  EXPECT_EQ(probe_.Title(), "Relação de Clientes");
  EXPECT_TRUE(Printed().empty()) << probe_.Text();
  first_->Button4->Click();
  EXPECT_EQ(probe_.Codes(), std::vector<std::string>{"00042"});

  // The first window closes; every print button of the second still works.
  first_->Close();
  Application().ProcessMessages();
  first_ = nullptr;
  dialogs_.Clear();
  second_->FlatSpeedButton2->Click();
  EXPECT_EQ(Printed(), second);
  TypeAndEnter(second_->ECodigo, "7");
  second_->Button4->Click();
  EXPECT_EQ(probe_.Codes(), std::vector<std::string>{"00007"});
  second_->Button1->Click();  // the route report
  EXPECT_EQ(probe_.Count(), 7);
  EXPECT_EQ(probe_.Title(), "Relação por Cidade");
  EXPECT_TRUE(dialogs_.Records().empty()) << (Texts().empty() ? "" : Texts()[0]);
  EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoWindowsTest, ::testing::Values(TMode::Direct), ModeName);

}  // namespace
}  // namespace carvina::wintest
