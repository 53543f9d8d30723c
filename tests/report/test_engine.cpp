// The banded engine on a small layout of its own: a 100 x 100 mm sheet
// with 10 mm margins, so the bands' arithmetic is easy to follow.
#include <gtest/gtest.h>

#include "platform/report/canvas.h"
#include "platform/report/fontmetrics.h"
#include "platform/report/previewer.h"
#include "platform/report/quickrep.h"
#include "tests/report/report_test_util.h"

namespace carvina {
namespace {

using test::CountOccurrences;

class SmallReport : public ::testing::Test {
 protected:
  // Rows of (CODIGO, CIDADE); a code of "" is null.
  void SetRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::vector<std::string>> table;
    for (const auto& [code, city] : rows) {
      table.push_back({city, code});
      if (code.empty()) table.back().resize(1);
    }
    rows_ = std::make_unique<TTableRows>(std::vector<std::string>{"CIDADE", "CODIGO"}, std::move(table));
    rep.SetRows(rows_.get());
  }

  void SetUp() override {
    rep.ReportTitle = "Teste";
    rep.Page.PaperWidth = MmToUm(100);
    rep.Page.PaperHeight = MmToUm(100);
    rep.Page.TopMargin = rep.Page.BottomMargin = rep.Page.LeftMargin = rep.Page.RightMargin = MmToUm(10);
    rep.Clock = test::FixedDate;

    header = rep.AddBand("Header", TQRBandType::PageHeader, 10);
    auto* title = header->Add<TQRLabel>("Title");
    title->Caption = "TITULO";
    title->Alignment = TQRAlignment::Center;
    title->AlignToBand = true;

    group = rep.AddGroup("Group", 10);
    group->Expression = "CIDADE";
    auto* city = group->Add<TQRDBText>("City");
    city->DataField = "CIDADE";

    detail = rep.AddBand("Detail", TQRBandType::Detail, 10);
    code = detail->Add<TQRDBText>("Code");
    code->DataField = "CODIGO";
    code->Mask = "00000";
    code->Alignment = TQRAlignment::Right;
    code->X = MmToUm(20);

    groupFooter = rep.AddBand("GroupFooter", TQRBandType::GroupFooter, 5);
    group->FooterBand = groupFooter;
    sum = groupFooter->Add<TQRExpr>("Sum");
    sum->Expression = "SUM(CODIGO)";
    sum->ResetAfterPrint = true;
    sum->X = MmToUm(40);

    footer = rep.AddBand("Footer", TQRBandType::PageFooter, 10);
    auto* page = footer->Add<TQRSysData>("Page");
    page->Data = TQRSysDataType::PageNumber;
    page->Text = "Pág. ";
    page->Alignment = TQRAlignment::Right;
    page->AlignToBand = true;
    auto* date = footer->Add<TQRSysData>("Date");
    date->Text = "Emitido : ";
    date->AlignToBand = true;
  }

  // Top of the band each run of the text sits in, mm from the paper top.
  std::vector<double> BandTops(const TPreparedReport& r, int page, const std::string& text) {
    std::vector<double> tops;
    for (const TTextRun& run : test::RunsWithText(r, page, text)) tops.push_back(UmToMm(run.ClipY));
    return tops;
  }

  TQuickRep rep;
  std::unique_ptr<TTableRows> rows_;
  TQRBand *header, *detail, *groupFooter, *footer;
  TQRGroup* group;
  TQRDBText* code;
  TQRExpr* sum;
};

TEST(NumberMask, PadsToTheZerosAndKeepsLongerCodes) {
  struct Case { std::string in, out; } cases[] = {
      {"42", "00042"}, {"0", "00000"}, {"12345", "12345"}, {"123456", "123456"},
      {"-42", "-00042"}, {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> rows{{c.in}};
    if (c.in.empty()) rows[0].clear();
    TTableRows table({"CODIGO"}, rows);
    TQuickRep rep;
    rep.Clock = test::FixedDate;
    TQRBand* d = rep.AddBand("D", TQRBandType::Detail, 4);
    auto* t = d->Add<TQRDBText>("T");
    t->DataField = "CODIGO";
    t->Mask = "00000";
    rep.SetRows(&table);
    TPreparedReport r = rep.Prepare();
    EXPECT_EQ(r.PageText(0), c.out.empty() ? "" : c.out + "\n") << "code " << c.in;
  }
}

TEST(FontMetrics, ArialWidthsFromTheTable) {
  // "0" is 1139/2048 em; at 8 pt one em is 2822.2 µm.
  EXPECT_EQ(TextWidthUm("0", 8, false), 1570);
  EXPECT_EQ(TextWidthUm("00042", 8, false), FontUnitsToUm(5 * 1139, 8));
  // Bold is wider for most letters, the same for digits.
  EXPECT_GT(TextWidthUm("Nome", 9, true), TextWidthUm("Nome", 9, false));
  EXPECT_EQ(TextWidthUm("ç", 9, false), TextWidthUm("c", 9, false));
  EXPECT_EQ(LineHeightUm(10), FontUnitsToUm(2288, 10));
}

TEST_F(SmallReport, NoRowsGivesOnePageWithHeaderAndFooter) {
  SetRows({});
  TPreparedReport r = rep.Prepare();
  ASSERT_EQ(r.PageCount(), 1);
  EXPECT_EQ(r.PageText(0), "TITULO\nEmitido : 05/03/2024 Pág. 1\n");
  // The footer sits at the bottom of the printable area.
  EXPECT_EQ(BandTops(r, 0, "Pág. 1"), std::vector<double>{80.0});
}

TEST_F(SmallReport, NoRowsAndNoPrintIfEmptyGivesNoPage) {
  SetRows({});
  rep.PrintIfEmpty = false;
  EXPECT_EQ(rep.Prepare().PageCount(), 0);
}

TEST_F(SmallReport, BandsThatDoNotFitGoToTheNextPage) {
  // Body from 20 to 80 mm: group header 10, then five details of 10 fit;
  // the sixth detail starts page two under the page header, with no
  // repeated group header.
  SetRows({{"1", "A"}, {"2", "A"}, {"3", "A"}, {"4", "A"}, {"5", "A"}, {"6", "A"}, {"7", "A"}});
  TPreparedReport r = rep.Prepare();
  ASSERT_EQ(r.PageCount(), 2);
  EXPECT_EQ(r.PageText(0),
            "TITULO\nA\n00001\n00002\n00003\n00004\n00005\nEmitido : 05/03/2024 Pág. 1\n");
  EXPECT_EQ(r.PageText(1), "TITULO\n00006\n00007\n28\nEmitido : 05/03/2024 Pág. 2\n");
  EXPECT_EQ(BandTops(r, 1, "00006"), std::vector<double>{20.0});
  EXPECT_EQ(BandTops(r, 1, "28"), std::vector<double>{40.0});
}

TEST_F(SmallReport, GroupFooterEndsEachGroupAndItsSumRestarts) {
  SetRows({{"1", "A"}, {"2", "A"}, {"10", "B"}});
  TPreparedReport r = rep.Prepare();
  ASSERT_EQ(r.PageCount(), 1);
  // A: header 20, details 30 and 40, footer 50 (sum 3); B: header 55,
  // detail 65; its footer fills the page to the page footer exactly.
  EXPECT_EQ(BandTops(r, 0, "3"), std::vector<double>{50.0});
  EXPECT_EQ(BandTops(r, 0, "B"), std::vector<double>{55.0});
  EXPECT_EQ(BandTops(r, 0, "00010"), std::vector<double>{65.0});
  EXPECT_EQ(BandTops(r, 0, "10"), std::vector<double>{75.0});
}

TEST_F(SmallReport, OnPrintHookChangesLaterBandsOnly) {
  // Hide the group header after a group whose sum is odd.
  sum->OnPrint = [this](TQRPrintable&, std::string& v) { group->SetHeight(std::stoi(v) % 2 ? 0 : 15); };
  SetRows({{"1", "A"}, {"2", "B"}, {"4", "C"}});
  TPreparedReport r = rep.Prepare();
  const std::string text = r.PageText(0);
  EXPECT_NE(text.find("A\n"), std::string::npos);
  EXPECT_EQ(text.find("B\n"), std::string::npos) << text;  // after sum 1: no space, nothing drawn
  EXPECT_NE(text.find("C\n"), std::string::npos) << text;  // after sum 2: 15 units again
  // 15 screen units are the 4.0 mm design height.
  EXPECT_EQ(group->HeightUm(), 4000);
  // Each report starts from the design heights.
  group->SetHeight(0);
  EXPECT_EQ(BandTops(rep.Prepare(), 0, "A"), std::vector<double>{20.0});
}

TEST_F(SmallReport, AlignmentAgainstItemAndBand) {
  SetRows({{"42", "A"}});
  TPreparedReport r = rep.Prepare();
  const TTextRun codeRun = test::RunsWithText(r, 0, "00042").at(0);
  EXPECT_EQ(codeRun.X + codeRun.Width, MmToUm(10 + 20));  // right edge at 20 mm in the band
  EXPECT_EQ(codeRun.Width, TextWidthUm("00042", 10, false));
  const TTextRun title = test::RunsWithText(r, 0, "TITULO").at(0);
  EXPECT_NEAR(title.X + title.Width / 2.0, MmToUm(50), 1);  // centred on the 80 mm band
  const TTextRun page = test::RunsWithText(r, 0, "Pág. 1").at(0);
  EXPECT_EQ(page.X + page.Width, MmToUm(90));
  EXPECT_EQ(test::RunsWithText(r, 0, "Emitido : 05/03/2024").at(0).X, MmToUm(10));
}

TEST_F(SmallReport, DetailDataTextsEndAtTheNextItemOfTheirBand) {
  // In the detail band: the city at 25 mm, a label at 45 mm, 35 mm wide.
  auto* name = detail->Add<TQRDBText>("Name");
  name->DataField = "CIDADE";
  name->X = MmToUm(25);
  auto* mark = detail->Add<TQRLabel>("Mark");
  mark->Caption = "|";
  mark->X = MmToUm(45);
  const int32_t a = TextWidthUm("A", 10, false);  // 2.35 mm: eight fit in 20 mm, not nine
  struct Case { std::string city, printed; } cases[] = {
      {"A", "A"},
      {"AAAAAAAA", "AAAAAAAA"},
      {"AAAAAAAAAAAAAAA", "AAAAAAAA"},
      {"AAAAAAAA AAAA", "AAAAAAAA "},  // the blank fits
  };
  for (const Case& c : cases) {
    SetRows({{"1", c.city}});
    TPreparedReport r = rep.Prepare();
    SCOPED_TRACE(c.city);
    std::vector<TTextRun> detailRuns;
    for (const TTextRun& run : r.PageRuns(0))
      if (run.ClipY == MmToUm(30) && run.X == MmToUm(35)) detailRuns.push_back(run);
    ASSERT_EQ(detailRuns.size(), 1u) << r.PageText(0);
    EXPECT_EQ(detailRuns[0].Text, c.printed);
    EXPECT_EQ(detailRuns[0].Width, TextWidthUm(c.printed, 10, false));
    EXPECT_LE(detailRuns[0].X + detailRuns[0].Width, MmToUm(55));
    EXPECT_GT(detailRuns[0].X + detailRuns[0].Width + a, MmToUm(55) - (c.city == c.printed ? MmToUm(20) : 0));
    EXPECT_EQ(detailRuns[0].ClipX + detailRuns[0].ClipWidth, MmToUm(55));
    // The group heading (no detail band) and the label keep their texts.
    EXPECT_EQ(test::RunsWithText(r, 0, c.city).size(), c.city == c.printed ? 2u : 1u);
    EXPECT_EQ(test::RunsWithText(r, 0, "|").size(), 1u);
  }
  // The last item ends at the band's right edge; a right-aligned one is
  // never cut.
  mark->Caption = "BBBBBBBBBBBBBBBBBBBB";
  code->X = MmToUm(24);
  SetRows({{"123456789012", "A"}});
  TPreparedReport r = rep.Prepare();
  EXPECT_EQ(test::RunsWithText(r, 0, mark->Caption).size(), 1u);  // a label, not a data text
  const std::vector<TTextRun> codes = test::RunsWithText(r, 0, "123456789012");  // the code, then its sum
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].X + codes[0].Width, MmToUm(10 + 24));
}

TEST_F(SmallReport, NullCodesAddNothingToTheSum) {
  SetRows({{"", "A"}, {"5", "A"}});
  TPreparedReport r = rep.Prepare();
  EXPECT_EQ(test::RunsWithText(r, 0, "5").size(), 1u);
  EXPECT_EQ(sum->Count(), 0);  // reset after its print
}

TEST_F(SmallReport, MissingFieldIsAnError) {
  SetRows({{"1", "A"}});
  code->DataField = "NADA";
  EXPECT_THROW(rep.Prepare(), EReportError);
}

TEST_F(SmallReport, PreviewModalHandsThePagesToThePreviewer) {
  TKeepLastPreviewer keeper;
  SetReportPreviewer(&keeper);
  SetRows({{"1", "A"}});
  rep.PreviewModal();
  SetReportPreviewer(nullptr);
  ASSERT_NE(keeper.Last(), nullptr);
  EXPECT_EQ(keeper.Last()->Title, "Teste");
  EXPECT_EQ(keeper.Last()->PageText(0), rep.Prepare().PageText(0));
}

TEST_F(SmallReport, CopiedReportKeepsItsRuns) {
  SetRows({{"1", "A"}});
  TPreparedReport copy;
  {
    TPreparedReport original = rep.Prepare();
    copy = original;
  }
  EXPECT_EQ(copy.PageText(0), "TITULO\nA\n00001\n1\nEmitido : 05/03/2024 Pág. 1\n");
  EXPECT_EQ(copy.PageRuns(0).at(0).Font->Name, "Arial");
}

// Runs and texts are stored in blocks: a report of many runs, short and
// long texts (one longer than any block) and two fonts gives back every
// run as it was added, in the original, in a copy and after a Clear and a
// second filling of the same report.
TEST(PreparedReport, KeepsEveryRunAcrossItsBlocks) {
  TReportFont regular, bold;
  bold.Bold = true;
  auto text = [](int i) {
    return i == 777 ? std::string(100000, 'x') : std::string(static_cast<size_t>(i % 41), char('a' + i % 26));
  };
  auto fill = [&](TPreparedReport& r, int shift) {
    for (int i = 0; i < 5000; ++i) {
      if (i % 60 == 0) r.BeginPage();
      const std::string t = text(i + shift);
      TTextRun run;
      run.X = i;
      run.Y = -i;
      run.ClipWidth = i * 3;
      run.Font = i % 7 ? &regular : &bold;
      run.Opaque = i % 2;
      run.Text = t;
      r.AddRun(run);
    }
  };
  auto check = [&](const TPreparedReport& r, int shift) {
    ASSERT_EQ(r.PageCount(), 84);
    int i = 0;
    for (int p = 0; p < r.PageCount(); ++p)
      for (const TTextRun& run : r.PageRuns(p)) {
        ASSERT_EQ(run.X, i);
        ASSERT_EQ(run.Y, -i);
        ASSERT_EQ(run.ClipWidth, i * 3);
        ASSERT_EQ(run.Font->Bold, i % 7 == 0);
        ASSERT_EQ(run.Opaque, i % 2 == 1);
        ASSERT_EQ(run.Text, text(i + shift)) << "run " << i;
        ++i;
      }
    EXPECT_EQ(i, 5000);
  };
  TPreparedReport r;
  fill(r, 0);
  check(r, 0);
  TPreparedReport copy = r;
  r.Clear();
  fill(r, 5);
  check(r, 5);
  check(copy, 0);
  fill(copy, 0);  // a copy goes on filling its own blocks
  ASSERT_EQ(copy.PageCount(), 168);
  for (int p = 0; p < 84; ++p) EXPECT_EQ(copy.PageText(p + 84), copy.PageText(p)) << "page " << p;
}

}  // namespace
}  // namespace carvina
