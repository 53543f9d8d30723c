// Shared helpers of the report tests: customer rows, a fixed print date and
// reading PDFs back with pdftotext.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/prepared.h"
#include "platform/report/rows.h"
#include "platform/sys/datetime.h"

namespace carvina::test {

struct Customer {
  std::string Codigo;  // text, so that a test can leave it empty (null)
  std::string Nome, Endereco, Bairro, Cidade, UF, Telefone;
};

// Rows with the columns the city layout reads (CLIENTES' names).
std::unique_ptr<TTableRows> ClientesRows(const std::vector<Customer>& customers);
// Rows with the individual list's columns (Codigo, Nome, ...).
std::unique_ptr<TTableRows> IndividualRows(const std::vector<Customer>& customers);

// 5 March 2024: printed "05/03/2024" with the default regional settings.
TDateTime FixedDate();

// A fresh file name in the test's temporary folder.
std::string TempFile(const std::string& name);
// The text of a PDF (all pages, or one 1-based page) as Windows-1252,
// in pdftotext's layout mode.
std::string PdfText(const std::string& path, int page = 0);
// The output of a command, "" when it cannot run.
std::string RunCommand(const std::string& command);

// The text pdftotext finds in an area of one page (1-based), in
// millimetres from the page's top-left corner, blanks at the ends dropped.
std::string PdfTextIn(const std::string& path, int page, double x, double y, double width, double height);

// A word as pdftotext -bbox finds it on a page: its text (Windows-1252)
// and its box, in millimetres from the page's top-left corner.
struct PdfWord {
  std::string Text;
  double X0, Y0, X1, Y1;
};
std::vector<PdfWord> PdfWords(const std::string& path, int page);

// One page of a PDF drawn by pdftoppm in grey levels (0 black, 255 white).
struct GrayPage {
  int Width = 0, Height = 0;
  double PxPerMm = 0;
  std::vector<unsigned char> Pixels;
  // The darkest pixel of an area in millimetres (255 when it is empty or
  // off the page).
  int Darkest(double x, double y, double w, double h) const;
};
GrayPage RenderPdfPage(const std::string& path, int page, int dpi);

// One column of a printed line as a person reads it on paper: the words
// whose left edge lies in [From, To) mm.
struct PaperColumn {
  std::string Name;
  double From, To;
  std::string Value;   // what the database holds
  bool Cut = false;    // expected to end with "…" after a beginning of Value
};
// Checks the line of a PDF page that starts with the code (right-aligned,
// ending at codeEdge mm, not left of bandLeft mm): each column holds its
// whole value (or, when Cut, its beginning and "…"), ends at least gap mm
// before the next column (the last one within its To), every character of
// every word has ink in its share of the word's box, and blank paper stands
// just before each next column. "" when all holds, else what does not.
std::string CheckLineOnPaper(const std::vector<PdfWord>& words, const GrayPage& page, const std::string& code,
                             double bandLeft, double codeEdge, const std::vector<PaperColumn>& columns,
                             double gap = 0.5);

// The runs of a page whose text is exactly the given one.
std::vector<TTextRun> RunsWithText(const TPreparedReport& report, int page, const std::string& text);
int CountOccurrences(const std::string& haystack, const std::string& needle);

}  // namespace carvina::test
