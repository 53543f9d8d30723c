#include "tests/report/report_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/sys/cp1252.h"

namespace carvina::test {

std::unique_ptr<TTableRows> ClientesRows(const std::vector<Customer>& customers) {
  std::vector<std::vector<std::string>> rows;
  for (const Customer& c : customers) {
    rows.push_back({c.Codigo, c.Nome, c.Endereco, c.Bairro, c.Cidade, c.UF, c.Telefone});
    if (c.Codigo.empty()) rows.back().clear();  // all null
  }
  return std::make_unique<TTableRows>(
      std::vector<std::string>{"CODIGO", "NOME_RAZAO", "ENDERECO", "BAIRRO", "CIDADE", "UF",
                               "TELEFONE_COMERCIAL"},
      std::move(rows));
}

std::unique_ptr<TTableRows> IndividualRows(const std::vector<Customer>& customers) {
  std::vector<std::vector<std::string>> rows;
  for (const Customer& c : customers)
    rows.push_back({c.Codigo, c.Nome, c.Endereco, c.Bairro, c.Cidade, c.UF, c.Telefone});
  return std::make_unique<TTableRows>(
      std::vector<std::string>{"Codigo", "Nome", "Endereco", "Bairro", "Cidade", "UF", "Telefone"},
      std::move(rows));
}

TDateTime FixedDate() { return EncodeDate(2024, 3, 5); }

std::string TempFile(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = info ? std::string(info->test_suite_name()) + "_" + info->name() + "_" : "";
  for (char& c : prefix)
    if (c == '/') c = '_';
  return ::testing::TempDir() + prefix + name;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string PdfText(const std::string& path, int page) {
  std::string cmd = "pdftotext -layout -enc UTF-8 ";
  if (page > 0) cmd += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
  cmd += "'" + path + "' - 2>/dev/null";
  return Utf8ToCp1252(RunCommand(cmd));
}

std::string PdfTextIn(const std::string& path, int page, double x, double y, double width, double height) {
  // pdftotext's area is in pixels at its resolution: 720 dpi gives tenths
  // of a point.
  auto px = [](double mm) { return std::to_string(static_cast<long>(mm / 25.4 * 720 + 0.5)); };
  std::string text = Utf8ToCp1252(RunCommand("pdftotext -r 720 -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                             std::to_string(page) + " -x " + px(x) + " -y " + px(y) + " -W " +
                                             px(width) + " -H " + px(height) + " '" + path + "' - 2>/dev/null"));
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::vector<TTextRun> RunsWithText(const TPreparedReport& report, int page, const std::string& text) {
  std::vector<TTextRun> out;
  for (const TTextRun& r : report.PageRuns(page))
    if (r.Text == text) out.push_back(r);
  return out;
}

int CountOccurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace carvina::test
