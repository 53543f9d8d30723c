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

// The runs of a page whose text is exactly the given one.
std::vector<TTextRun> RunsWithText(const TPreparedReport& report, int page, const std::string& text);
int CountOccurrences(const std::string& haystack, const std::string& needle);

}  // namespace carvina::test
