// The two layouts of the report form, prepared from small row sets and
// checked in the page model and, written out with cairo, with pdftotext.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/report/canvas_cairo.h"
#include "platform/report/fontmetrics.h"
#include "platform/report/previewer.h"
#include "reports/Relatorio.h"
#include "tests/report/report_test_util.h"

namespace carvina {
namespace {

using test::Customer;
using test::PdfText;
using test::RunsWithText;

class Layouts : public ::testing::Test {
 protected:
  void Use(const std::vector<Customer>& clientes, const std::vector<Customer>& individual = {}) {
    clientes_ = test::ClientesRows(clientes);
    individual_ = test::IndividualRows(individual);
    form = new Tform_Relatorio(&owner, clientes_.get(), individual_.get());
    form->QuickRep1->Clock = test::FixedDate;
    form->QuickRep2->Clock = test::FixedDate;
  }
  std::string WritePdf(const TPreparedReport& r, const std::string& name) {
    const std::string path = test::TempFile(name);
    WriteReportPdf(r, path);
    return path;
  }
  static double Mm(int32_t um) { return UmToMm(um); }

  TComponent owner;
  std::unique_ptr<TReportRows> clientes_, individual_;
  Tform_Relatorio* form = nullptr;
};

Customer C(std::string code, std::string nome, std::string cidade, std::string uf = "SP",
           std::string bairro = "CENTRO") {
  std::string endereco = "RUA " + nome;
  return {std::move(code), std::move(nome), std::move(endereco), std::move(bairro), std::move(cidade),
          std::move(uf), "(11) 5555-0000"};
}

std::vector<Customer> ManyInCities(int perCity, std::initializer_list<const char*> cities) {
  std::vector<Customer> out;
  int code = 1;
  for (const char* city : cities)
    for (int i = 0; i < perCity; ++i, ++code) out.push_back(C(std::to_string(code), "CLIENTE " + std::to_string(code), city));
  return out;
}

TEST_F(Layouts, FormAndReportSettings) {
  Use({});
  EXPECT_EQ(form->Caption, "form_Relatorio");
  EXPECT_EQ(form->Owner(), &owner);
  EXPECT_EQ(form->QuickRep1->ReportTitle, "Relação por Cidade");
  EXPECT_EQ(form->QuickRep2->ReportTitle, "Relação de Clientes");
  EXPECT_EQ(form->QuickRep1->BandWidthUm(), 200000);
  EXPECT_EQ(form->QuickRep2->BandWidthUm(), 259400);
  EXPECT_EQ(form->QuickRep2->Page.Orientation, TPaperOrientation::Landscape);
  EXPECT_EQ(form->FindComponent("QuickRep1"), form->QuickRep1);
  EXPECT_EQ(form->QuickRep1->FindComponent("Rodape"), form->Rodape);
}

TEST_F(Layouts, CaptionsKeepTheirTrailingBlanksAndUnderlineThem) {
  Use({});
  struct Case { TQRLabel* label; const char* word; int blanks; } cases[] = {
      {form->QRLabel4, "Código", 0}, {form->QRLabel7, "Nome", 54}, {form->QRLabel2, "Endereço", 52},
      {form->QRLabel3, "Bairro", 37}, {form->QRLabel5, "Telefone", 9}, {form->QRLabel6, "UF", 2},
      {form->QRLabel9, "Código", 0}, {form->QRLabel10, "Nome", 54}, {form->QRLabel11, "Endereço", 52},
      {form->QRLabel12, "Bairro", 37}, {form->QRLabel15, "Cidade", 37}, {form->QRLabel14, "UF", 2},
      {form->QRLabel13, "Telefone", 9},
  };
  TPreparedReport city = form->QuickRep1->Prepare();
  TPreparedReport list = form->QuickRep2->Prepare();
  for (const Case& c : cases) {
    const std::string caption = c.word + std::string(c.blanks, ' ');
    EXPECT_EQ(c.label->Caption, caption);
    const TPreparedReport& r = c.label->Band() == form->QRBand1 ? city : list;
    auto runs = RunsWithText(r, 0, caption);
    ASSERT_EQ(runs.size(), 1u) << c.label->Name();
    EXPECT_TRUE(runs[0].Font->Bold && runs[0].Font->Underline && runs[0].Font->Size == 9);
    EXPECT_EQ(runs[0].Width, TextWidthUm(caption, 9, true)) << c.label->Name();
  }
}

TEST_F(Layouts, EmptyCityReportIsOnePageWithTitleCaptionsAndFooter) {
  Use({});
  TPreparedReport r = form->QuickRep1->Prepare();
  ASSERT_EQ(r.PageCount(), 1);
  const std::string text = PdfText(WritePdf(r, "city.pdf"));
  for (const char* s : {"RELAÇÃO POR CIDADE", "Código", "Nome", "Endereço", "Bairro", "Telefone", "UF",
                        "Emitido : 05/03/2024", "Pág. 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
  // Title: 12 pt bold red, centred on the 200 mm band inside the 5 mm margin.
  const TTextRun title = RunsWithText(r, 0, "RELAÇÃO POR CIDADE").at(0);
  EXPECT_EQ(title.Font->Color, clRed);
  EXPECT_NEAR(Mm(title.X) + Mm(title.Width) / 2, 105.0, 0.001);
  EXPECT_DOUBLE_EQ(Mm(title.Y), 10 + 2.6);
  // Footer at the foot of the page: 297 - 10 - 5.3, date left, page right.
  const TTextRun date = RunsWithText(r, 0, "Emitido : 05/03/2024").at(0);
  const TTextRun page = RunsWithText(r, 0, "Pág. 1").at(0);
  EXPECT_DOUBLE_EQ(Mm(date.ClipY), 281.7);
  EXPECT_DOUBLE_EQ(Mm(date.Y), 282.0);
  EXPECT_DOUBLE_EQ(Mm(date.X), 5.0);
  EXPECT_DOUBLE_EQ(Mm(page.X + page.Width), 205.0);
  EXPECT_TRUE(date.Opaque && page.Opaque);
}

TEST_F(Layouts, EmptyClientListIsOnePageOnLandscapeLetter) {
  Use({});
  TPreparedReport r = form->QuickRep2->Prepare();
  ASSERT_EQ(r.PageCount(), 1);
  const std::string path = WritePdf(r, "list.pdf");
  const std::string text = PdfText(path);
  for (const char* s : {"RELAÇÃO DE CLIENTES", "Código", "Cidade", "Emitido : 05/03/2024", "Pág. 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
  EXPECT_NE(test::RunCommand("pdfinfo '" + path + "'").find("792 x 612 pts"), std::string::npos);
  EXPECT_DOUBLE_EQ(Mm(RunsWithText(r, 0, "Pág. 1").at(0).ClipY), 215.9 - 10 - 6.0);
}

TEST_F(Layouts, CodesPadToFiveDigitsAndLongerOnesPrintInFull) {
  Use({C("42", "ANA", "CAMPINAS"), C("123456", "BRUNO", "CAMPINAS")},
      {C("42", "ANA", "CAMPINAS"), C("123456", "BRUNO", "CAMPINAS")});
  for (TQuickRep* rep : {form->QuickRep1, form->QuickRep2}) {
    TPreparedReport r = rep->Prepare();
    const std::string text = PdfText(WritePdf(r, rep->Name() + ".pdf"));
    EXPECT_NE(text.find("00042"), std::string::npos) << text;
    EXPECT_NE(text.find("123456"), std::string::npos) << text;
    EXPECT_EQ(text.find("0123456"), std::string::npos) << text;
    // Right-aligned against the code column's right edge.
    const double edge = rep == form->QuickRep1 ? 5 + 11.4 : 10 + 10.9;
    for (const char* code : {"00042", "123456"}) {
      const TTextRun run = RunsWithText(r, 0, code).at(0);
      EXPECT_NEAR(Mm(run.X + run.Width), edge, 0.0005) << code;
    }
  }
}

TEST_F(Layouts, DetailLineOfTheCityLayout) {
  Use({{"7", "JOSÉ DA SILVA", "AV. BRASIL, 10", "JARDIM", "CAMPINAS", "SP", "(19) 3232-1000"}});
  TPreparedReport r = form->QuickRep1->Prepare();
  struct Case { const char* text; double left; } cases[] = {
      {"JOSÉ DA SILVA", 13.2}, {"AV. BRASIL, 10", 66.1}, {"JARDIM", 124.4}, {"(19) 3232-1000", 164.0}, {"SP", 187.9},
  };
  // Page header 12.2, group header 4.0: the detail band starts at 26.2 mm.
  for (const Case& c : cases) {
    const TTextRun run = RunsWithText(r, 0, c.text).at(0);
    EXPECT_DOUBLE_EQ(Mm(run.X), 5 + c.left) << c.text;
    EXPECT_DOUBLE_EQ(Mm(run.Y), 26.2) << c.text;
    EXPECT_EQ(run.Font->Size, 8);
    EXPECT_FALSE(run.Opaque);
  }
  const TTextRun heading = RunsWithText(r, 0, "CAMPINAS").at(0);
  EXPECT_DOUBLE_EQ(Mm(heading.X), 5 + 2.6);
  EXPECT_DOUBLE_EQ(Mm(heading.Y), 22.2);
  EXPECT_TRUE(heading.Opaque && heading.Font->Bold && heading.Font->Color == clBlue);
  EXPECT_NE(PdfText(WritePdf(r, "detail.pdf")).find("JOSÉ DA SILVA"), std::string::npos);
}

TEST_F(Layouts, DataTextsEndAtTheNextColumnInBothLayouts) {
  // Every column as wide as its field allows, in the widest letters, and
  // the name of the report that ran into the address.
  const std::string wide(30, 'W');
  const Customer full{"123456", "AUTO PEÇAS RAMOS COMÉRCIO LTDA", "PRAÇA MAL. DEODORO DA FONSECA", wide, wide, "WW", wide};
  const Customer longer{"7", std::string(50, 'W'), std::string(50, 'M'), wide, wide, "WW", std::string(20, 'W')};
  Use({full, longer}, {full, longer});
  struct Case {
    TQuickRep* rep;
    double margin;
    std::vector<double> columns;  // left edges of the detail items, mm in the band
    double bandWidth;
  } cases[] = {
      {form->QuickRep1, 5, {13.2, 66.1, 124.4, 164.0, 187.9}, 200.0},
      {form->QuickRep2, 10, {12.9, 66.5, 123.7, 174.6, 230.8, 237.8}, 259.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rep->Name());
    TPreparedReport r = c.rep->Prepare();
    // In the page model: each data text starts where it did and ends
    // before the next column.
    for (const TTextRun& run : r.PageRuns(0)) {
      if (run.Font->Size != 8) continue;
      const double x = Mm(run.X) - c.margin;
      for (size_t k = 0; k < c.columns.size(); ++k)
        if (std::abs(x - c.columns[k]) < 0.0005) {
          const double next = k + 1 < c.columns.size() ? c.columns[k + 1] : c.bandWidth;
          EXPECT_LE(Mm(run.X + run.Width) - c.margin, next + 0.0005) << run.Text;
        }
    }
    const std::string text = r.PageText(0);
    EXPECT_NE(text.find("AUTO PEÇAS RAMOS COMÉRCIO"), std::string::npos) << text;
    EXPECT_EQ(text.find("LTDAPRAÇA"), std::string::npos) << text;
    // On paper: the area of each column of a detail line holds exactly
    // that column's text, nothing of its neighbour's.
    const std::string path = WritePdf(r, c.rep->Name() + "-wide.pdf");
    for (const char* first : {"AUTO PEÇAS", "WWWW"}) {
      const TTextRun* line = nullptr;
      std::vector<TTextRun> runs = r.PageRuns(0);
      for (const TTextRun& run : runs)
        if (run.Font->Size == 8 && run.Text.rfind(first, 0) == 0) line = &run;
      ASSERT_NE(line, nullptr) << first;
      for (size_t k = 0; k < c.columns.size(); ++k) {
        const double from = c.margin + c.columns[k];
        const double to = c.margin + (k + 1 < c.columns.size() ? c.columns[k + 1] : c.bandWidth);
        std::string want;
        for (const TTextRun& run : runs)
          if (run.Baseline == line->Baseline && std::abs(Mm(run.X) - from) < 0.0005) want = std::string(run.Text);
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_FALSE(want.empty()) << k;
        // The next column's first letter starts on the boundary, its box a little before.
        EXPECT_EQ(test::PdfTextIn(path, 1, from, Mm(line->Y), to - from - 0.4, 4.0), want)
            << first << ", column " << k;
      }
    }
  }
}

// The values a person checks on paper: each column's text, read back from
// the PDF's words, is the whole value (or its beginning and "…"), stands
// apart from the next column, and every character of it is inked.
TEST_F(Layouts, FullWidthValuesAndLongCodesPrintWholeAndApartOnPaper) {
  const std::string e(1, kEllipsis);
  const std::string w30(30, 'W'), m30(30, 'M');
  // Columns full to their size in CLIENTES (name, address, city 30;
  // neighbourhood 15; telephone 14), in the widest letters and in accented
  // capitals, with codes of 8, 9 and 10 digits.
  const std::vector<Customer> clientes = {
      {"12345678", "ARMAZÉM CARVALHO COMÉRCIO LTDA", "AV. BARÃO DO RIO BRANCO, 12345", "JARDIM AMÉRICA",
       "SÃO JOSÉ DOS CAMPOS", "SP", "(012)3456-7890"},
      {"123456789", w30, m30, std::string(15, 'W'), w30, "WW", "(099)9999-9999"},
      {"2000000000", "ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊ", "PÇA. DR. JOÃO MENDONÇA, 10000", "ÁGUA BRANCA",
       "ÁGUAS DE SÃO PEDRO", "SP", "(019)3482-1234"},
  };
  // The individual list holds the same rows, and one whose name was typed
  // in the grid past anything the page can hold.
  std::vector<Customer> individual = clientes;
  // Seven digits are already wider than the list's code column.
  individual.push_back({"1234567", "JOSÉ DA SILVA", "RUA 7, 7", "CENTRO", "ITU", "SP", "(11) 4000-0000"});
  individual.push_back({"-2147483648", std::string(50, 'W'), std::string(50, 'M'), std::string(30, 'W'), w30, "WW",
                        std::string(20, 'W')});
  Use(clientes, individual);

  struct Column { const char* name; double from, to; std::string Customer::*value; };
  struct Layout {
    TQuickRep* rep;
    double codeEdge;              // the code's right edge, mm on the paper
    std::vector<Column> columns;  // left-aligned, in order; "to" is the next column's left edge
  } layouts[] = {
      {form->QuickRep1, 5 + 11.4,
       {{"Nome", 18.2, 71.1, &Customer::Nome}, {"Endereço", 71.1, 129.4, &Customer::Endereco},
        {"Bairro", 129.4, 169.0, &Customer::Bairro}, {"Telefone", 169.0, 192.9, &Customer::Telefone},
        {"UF", 192.9, 205.0, &Customer::UF}}},
      {form->QuickRep2, 10 + 10.9,
       {{"Nome", 22.9, 76.5, &Customer::Nome}, {"Endereço", 76.5, 133.7, &Customer::Endereco},
        {"Bairro", 133.7, 184.6, &Customer::Bairro}, {"Cidade", 184.6, 240.8, &Customer::Cidade},
        {"UF", 240.8, 247.8, &Customer::UF}, {"Telefone", 247.8, 269.4, &Customer::Telefone}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.rep->Name());
    const std::vector<Customer>& rows = l.rep == form->QuickRep1 ? clientes : individual;
    TPreparedReport r = l.rep->Prepare();
    const std::string path = WritePdf(r, l.rep->Name() + "-full.pdf");
    const std::vector<test::PdfWord> words = test::PdfWords(path, 1);
    const test::GrayPage page = test::RenderPdfPage(path, 1, 300);
    ASSERT_GT(page.Width, 0) << "pdftoppm drew no page";
    for (const Customer& c : rows) {
      std::vector<test::PaperColumn> columns;
      for (const Column& col : l.columns) {
        const std::string& value = c.*col.value;
        // Only what no legible condensing holds is cut short: the name
        // typed past its column's size.
        const bool cut = TextWidthUm(value, 8, false) * kMinTextScale / kFullTextScale > MmToUm(col.to - col.from);
        columns.push_back({col.name, col.from, col.to, value, cut});
      }
      EXPECT_EQ(test::CheckLineOnPaper(words, page, c.Codigo, Mm(l.rep->Page.LeftMargin), l.codeEdge, columns), "")
          << c.Codigo;
      // The page model agrees: the values of CLIENTES print whole.
      if (l.rep == form->QuickRep1 || c.Codigo != "-2147483648") {
        for (const std::string* v : {&c.Codigo, &c.Nome, &c.Endereco, &c.Bairro, &c.Telefone})
          EXPECT_FALSE(RunsWithText(r, 0, *v).empty()) << *v;
      }
    }
  }
}

TEST_F(Layouts, SameCityInTwoStatesPrintsUnderOneHeading) {
  Use({C("1", "ANA", "SANTA RITA", "MG"), C("2", "BIA", "SANTA RITA", "PB"), C("3", "CAIO", "SANTOS", "SP")});
  TPreparedReport r = form->QuickRep1->Prepare();
  EXPECT_EQ(RunsWithText(r, 0, "SANTA RITA").size(), 1u);
  EXPECT_EQ(RunsWithText(r, 0, "SANTOS").size(), 1u);
  const std::string text = PdfText(WritePdf(r, "same.pdf"));
  EXPECT_EQ(test::CountOccurrences(text, "SANTA RITA"), 1) << text;
}

TEST_F(Layouts, FooterLeavesAGapAfterEachCity) {
  Use({C("1", "ANA", "AMPARO"), C("2", "BIA", "AMPARO"), C("3", "CAIO", "BAURU")});
  TPreparedReport r = form->QuickRep1->Prepare();
  const double lastOfFirst = Mm(RunsWithText(r, 0, "00002").at(0).ClipY);
  const double heading = Mm(RunsWithText(r, 0, "BAURU").at(0).ClipY);
  const double firstOfSecond = Mm(RunsWithText(r, 0, "00003").at(0).ClipY);
  EXPECT_NEAR(heading - lastOfFirst, 4.0 + 0.8, 0.0005);
  EXPECT_NEAR(firstOfSecond - heading, 4.0, 0.0005);
  // The footer's sum is white on white, cut to the 0.8 mm band.
  const TTextRun sum = RunsWithText(r, 0, "3").at(0);
  EXPECT_EQ(sum.Font->Color, clWhite);
  EXPECT_TRUE(sum.Opaque);
  EXPECT_EQ(sum.BackColor, clWhite);
  EXPECT_EQ(sum.ClipHeight, 800);
  EXPECT_DOUBLE_EQ(Mm(sum.X), 5 + 175.7);
}

TEST_F(Layouts, GroupsRunAcrossPageBreaksWithoutRepeatingTheHeading) {
  // 70 customers of one city, then 20 of another: the body holds 259.5 mm,
  // a heading and 63 lines of 4 mm, so the first city runs on to page 2.
  auto rows = ManyInCities(70, {"ARARAQUARA"});
  auto more = ManyInCities(20, {"BOTUCATU"});
  for (auto& c : more) c.Codigo = std::to_string(100 + std::stoi(c.Codigo));
  rows.insert(rows.end(), more.begin(), more.end());
  Use(rows);
  TPreparedReport r = form->QuickRep1->Prepare();
  ASSERT_EQ(r.PageCount(), 2);
  const std::string path = WritePdf(r, "pages.pdf");
  const std::string p1 = PdfText(path, 1), p2 = PdfText(path, 2);
  EXPECT_EQ(test::CountOccurrences(p1 + p2, "ARARAQUARA"), 1);
  EXPECT_NE(p1.find("ARARAQUARA"), std::string::npos);
  EXPECT_NE(p2.find("BOTUCATU"), std::string::npos);
  EXPECT_NE(p1.find("Pág. 1"), std::string::npos);
  EXPECT_NE(p2.find("Pág. 2"), std::string::npos);
  EXPECT_NE(p2.find("RELAÇÃO POR CIDADE"), std::string::npos);
  // Page 1 holds 63 detail lines under the heading; page 2 goes on at the
  // top of the body, under the page header.
  int details1 = 0;
  for (const TTextRun& run : r.PageRuns(0))
    if (run.Font->Size == 8 && run.X == MmToUm(5 + 13.2)) ++details1;
  EXPECT_EQ(details1, 63) << r.PageText(0);
  const TTextRun next = RunsWithText(r, 1, "00064").at(0);
  EXPECT_DOUBLE_EQ(Mm(next.ClipY), 10 + 12.2);
  // Every page is in the right order of rows.
  EXPECT_LT(p2.find("00070"), p2.find("BOTUCATU"));
}

TEST_F(Layouts, ClientListPrintsRowsInListOrderWithoutGrouping) {
  Use({}, {C("30", "ZECA", "SANTOS"), C("10", "ANA", "BAURU"), C("20", "BIA", "SANTOS"), C("11", "LU", "SANTOS")});
  TPreparedReport r = form->QuickRep2->Prepare();
  ASSERT_EQ(r.PageCount(), 1);
  const std::string text = PdfText(WritePdf(r, "list.pdf"));
  size_t last = 0;
  for (const char* code : {"00030", "00010", "00020", "00011"}) {
    size_t at = text.find(code);
    ASSERT_NE(at, std::string::npos) << code;
    EXPECT_GT(at, last) << code;
    last = at;
  }
  // One line per row, every city on its own line: no heading.
  EXPECT_EQ(RunsWithText(r, 0, "SANTOS").size(), 3u);
  const TTextRun first = RunsWithText(r, 0, "00030").at(0);
  EXPECT_DOUBLE_EQ(Mm(first.ClipY), 10 + 11.6);
  struct Case { const char* text; double left; } cases[] = {
      {"ZECA", 12.9}, {"RUA ZECA", 66.5}, {"CENTRO", 123.7}, {"SP", 230.8}, {"(11) 5555-0000", 237.8},
  };
  for (const Case& c : cases) {
    auto runs = RunsWithText(r, 0, c.text);
    ASSERT_FALSE(runs.empty()) << c.text << " in\n" << r.PageText(0);
    EXPECT_DOUBLE_EQ(Mm(runs[0].X), 10 + c.left) << c.text;
  }
  EXPECT_DOUBLE_EQ(Mm(RunsWithText(r, 0, "SANTOS").at(0).X), 10 + 174.6);
}

TEST_F(Layouts, CityWhoseCodesAddUpToZeroKeepsTheNextHeading) {
  // A city whose only customer has code 0, and one with a negative sum:
  // the headings after them still print at their 4.0 mm.
  Use({C("0", "ZERO", "AGUAI"), C("5", "ANA", "BARIRI"), C("-9", "NEG", "CAFELANDIA"), C("7", "BIA", "DOIS CORREGOS")});
  TPreparedReport r = form->QuickRep1->Prepare();
  const std::string text = PdfText(WritePdf(r, "zero.pdf"));
  for (const char* city : {"AGUAI", "BARIRI", "CAFELANDIA", "DOIS CORREGOS"}) {
    auto runs = RunsWithText(r, 0, city);
    ASSERT_EQ(runs.size(), 1u) << city;
    EXPECT_EQ(runs[0].ClipHeight, 4000) << city;
    EXPECT_NE(text.find(city), std::string::npos) << city;
  }
  EXPECT_EQ(form->QRGroup1->Height(), 15);
  // Each customer sits under its own city's heading.
  EXPECT_LT(text.find("BARIRI"), text.find("00005"));
  EXPECT_GT(text.find("BARIRI"), text.find("00000"));
}

TEST_F(Layouts, QRExpr1PrintSetsTheHeadingHeight) {
  Use({});
  // A group with rows: design height whatever the sum.
  form->QRExpr1->Reset();
  std::string value = "0";
  form->QRGroup1->SetHeight(0);
  form->QRExpr1Print(*form->QRExpr1, value);
  EXPECT_EQ(form->QRGroup1->Height(), 0);  // no rows were summed
  value = "12";
  form->QRExpr1Print(*form->QRExpr1, value);
  EXPECT_EQ(form->QRGroup1->Height(), 15);
  EXPECT_EQ(form->QRGroup1->HeightUm(), 4000);
  // No text fails the report: past 2^31, below -2^31, or no number.
  form->QRExpr1->Reset();
  for (const char* text : {"3000000003", "-3000000003", "x", ""}) {
    value = text;
    form->QRGroup1->SetHeight(0);
    EXPECT_NO_THROW(form->QRExpr1Print(*form->QRExpr1, value)) << text;
    EXPECT_EQ(form->QRGroup1->Height(), std::string(text) == "3000000003" ? 15 : 0) << text;
    EXPECT_EQ(value, text);
  }
}

TEST_F(Layouts, CityWhoseCodesAddUpPast32BitsPrintsWithItsSum) {
  // Three codes near the top of INTEGER: the city's sum is 3 000 000 003,
  // more than a 32-bit integer holds; the next city prints as well.
  Use({C("1000000001", "ANA", "AMPARO"), C("1000000001", "BIA", "AMPARO"), C("1000000001", "CAIO", "AMPARO"),
       C("5", "DUDA", "BAURU")});
  TPreparedReport r = form->QuickRep1->Prepare();
  ASSERT_EQ(RunsWithText(r, 0, "3000000003").size(), 1u) << r.PageText(0);
  EXPECT_EQ(RunsWithText(r, 0, "5").size(), 1u);
  const TTextRun heading = RunsWithText(r, 0, "BAURU").at(0);
  EXPECT_EQ(heading.ClipHeight, 4000);
  const std::string text = PdfText(WritePdf(r, "big.pdf"));
  for (const char* s : {"1000000001", "3000000003", "BAURU", "DUDA"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST_F(Layouts, PreviewModalShowsTheLayoutAndCloseFreesTheForm) {
  Use({C("1", "ANA", "AMPARO")}, {C("2", "BIA", "BAURU")});
  TKeepLastPreviewer keeper;
  SetReportPreviewer(&keeper);
  form->QuickRep1->PreviewModal();
  ASSERT_NE(keeper.Last(), nullptr);
  EXPECT_EQ(keeper.Last()->Title, "Relação por Cidade");
  form->QuickRep2->PreviewModal();
  EXPECT_EQ(keeper.Last()->Title, "Relação de Clientes");
  SetReportPreviewer(nullptr);
  Tform_Relatorio::TCloseAction action = Tform_Relatorio::caHide;
  form->FormClose(form, action);
  EXPECT_EQ(action, Tform_Relatorio::caFree);
  form->Close();
  EXPECT_TRUE(owner.Components().empty());
}

TEST_F(Layouts, SamePagesEveryTime) {
  Use(ManyInCities(7, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}));
  TPreparedReport a = form->QuickRep1->Prepare();
  TPreparedReport b = form->QuickRep1->Prepare();
  ASSERT_EQ(a.PageCount(), b.PageCount());
  for (int p = 0; p < a.PageCount(); ++p) EXPECT_EQ(a.PageText(p), b.PageText(p));
}

}  // namespace
}  // namespace carvina
