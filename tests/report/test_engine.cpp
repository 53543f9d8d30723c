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

TEST(FontMetrics, FitTextAtTheEdgesOfItsRoom) {
  const int32_t w = TextWidthUm("WWWW", 8, true);
  const int32_t floorWidth = ScaledUnitsToUm(ArialTextUnits("WWWW", true), 8, kMinTextScale);
  const int32_t ellipsisOnly = ScaledUnitsToUm(ArialAdvance(0x85, true), 8, kMinTextScale);
  struct Case { int32_t room; size_t keep; bool ellipsis; bool condensed; } cases[] = {
      {w, 4, false, false},                 // exactly its width: as it is
      {w - 1, 4, false, true},              // a micrometre less: condensed
      {floorWidth, 4, false, true},         // the floor still holds it
      {floorWidth - 1, 2, true, true},      // below the floor: cut, with the ellipsis
      {ellipsisOnly, 0, true, true},        // room for the ellipsis alone
      {ellipsisOnly - 1, 0, false, true},   // not even that: nothing
      {0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    const TTextFit fit = FitText("WWWW", 8, true, c.room);
    EXPECT_EQ(fit.Keep, c.keep);
    EXPECT_EQ(fit.Ellipsis, c.ellipsis);
    EXPECT_EQ(fit.Scale < kFullTextScale, c.condensed);
    EXPECT_LE(fit.Width, c.room);
  }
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

TEST_F(SmallReport, DataTextsKeepToTheirRoomWholeCondensedOrWithAnEllipsis) {
  // The group heading's city, copied into the detail band at 25 mm, a label
  // at 45 mm: the text must end a blank's width (10 pt) before the label.
  auto* name = detail->Add<TQRDBText>("Name");
  name->DataField = "CIDADE";
  name->X = MmToUm(25);
  auto* mark = detail->Add<TQRLabel>("Mark");
  mark->Caption = "|";
  mark->X = MmToUm(45);
  // 19.02 mm after the text's start (the page's margin is 10 mm).
  const int32_t edge = MmToUm(10 + 45) - TextWidthUm(" ", 10, false);
  const std::string a8(8, 'A'), a9(9, 'A'), a10(10, 'A');  // "A" is 2.35 mm: 8 fit, 12 fit at 67 %, 13 need 62 %
  const std::string e(1, kEllipsis);
  struct Case { std::string city, printed; bool condensed; } cases[] = {
      {"A", "A", false},
      {a8, a8, false},
      {a8 + "     ", a8, false},            // blanks at the end print nothing
      {a8 + "AA", a8 + "AA", true},
      {a8 + "AAAA  ", a8 + "AAAA", true},
      {a8 + "AAAAA", a8 + "AA" + e, true},   // past the floor: the ellipsis says so
      {a10 + " " + a9, a10 + e, true},      // no blank before the ellipsis
  };
  for (const Case& c : cases) {
    SetRows({{"1", c.city}});
    TPreparedReport r = rep.Prepare();
    SCOPED_TRACE(c.city);
    std::vector<TTextRun> detailRuns;
    for (const TTextRun& run : r.PageRuns(0))
      if (run.ClipY == MmToUm(30) && run.X == MmToUm(35)) detailRuns.push_back(run);
    ASSERT_EQ(detailRuns.size(), 1u) << r.PageText(0);
    const TTextRun& run = detailRuns[0];
    EXPECT_EQ(run.Text, c.printed);
    EXPECT_LE(run.X + run.Width, edge);
    EXPECT_EQ(run.Width, ScaledUnitsToUm(ArialTextUnits(c.printed, false), 10, run.Scale));
    if (c.condensed) {
      EXPECT_GE(run.Scale, kMinTextScale);
      EXPECT_LT(run.Scale, kFullTextScale);
      // Condensed just enough when the whole text fits: it ends at the gap.
      if (c.printed.back() != kEllipsis) {
        EXPECT_GT(run.X + run.Width, edge - MmToUm(0.05));
      }
    } else {
      EXPECT_EQ(run.Scale, kFullTextScale);
    }
    // Nothing is drawn past the label's left edge.
    EXPECT_EQ(run.ClipX + run.ClipWidth, MmToUm(55));
    // The group heading (room up to the band's edge) prints whole.
    const std::vector<TTextRun> headings = test::RunsWithText(r, 0, c.city);
    ASSERT_FALSE(headings.empty()) << r.PageText(0);
    EXPECT_EQ(headings[0].ClipY, MmToUm(20));
    EXPECT_EQ(headings[0].Scale, kFullTextScale);
    EXPECT_EQ(test::RunsWithText(r, 0, "|").size(), 1u);
  }
}

TEST_F(SmallReport, RightAlignedCodesKeepTheirRightEdgeAndStayInTheBand) {
  // The code ends at 15 mm in the band; left of it only the band's edge.
  code->X = MmToUm(15);
  const std::string e(1, kEllipsis);
  struct Case { std::string code, printed; bool condensed; } cases[] = {
      {"42", "00042", false},
      {"1234567", "1234567", false},             // 13.7 mm
      {"12345678", "12345678", true},            // 15.7 mm
      {"2000000000", "2000000000", true},
      {"-2147483648", "-2147483648", true},
      {"1234567890123456", "123456789" + e, true},  // longer than any code of the layouts
  };
  for (const Case& c : cases) {
    SetRows({{c.code, "A"}});
    TPreparedReport r = rep.Prepare();
    SCOPED_TRACE(c.code);
    std::vector<TTextRun> codes;
    for (const TTextRun& run : r.PageRuns(0))
      if (run.ClipY == MmToUm(30)) codes.push_back(run);
    ASSERT_EQ(codes.size(), 1u) << r.PageText(0);
    const TTextRun& run = codes[0];
    EXPECT_EQ(run.Text, c.printed);
    EXPECT_EQ(run.X + run.Width, MmToUm(10 + 15));
    EXPECT_GE(run.X, MmToUm(10));
    EXPECT_EQ(run.Scale < kFullTextScale, c.condensed) << run.Scale;
    EXPECT_GE(run.Scale, kMinTextScale);
  }
  // Labels are the layout's own and are left alone.
  auto* mark = detail->Add<TQRLabel>("Mark");
  mark->Caption = std::string(40, 'B');
  mark->X = MmToUm(25);
  SetRows({{"1", "A"}});
  EXPECT_EQ(test::RunsWithText(rep.Prepare(), 0, mark->Caption).at(0).Scale, kFullTextScale);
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
