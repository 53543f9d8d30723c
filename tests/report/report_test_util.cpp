#include "tests/report/report_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/report/fontmetrics.h"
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

std::vector<PdfWord> PdfWords(const std::string& path, int page) {
  const std::string xml = RunCommand("pdftotext -bbox -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                     std::to_string(page) + " '" + path + "' - 2>/dev/null");
  auto unescape = [](std::string t) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
      for (size_t p = t.find(from); p != std::string::npos; p = t.find(from, p + 1)) t.replace(p, std::strlen(from), to);
    return t;
  };
  auto attribute = [](const std::string& tag, const char* name) {
    const size_t p = tag.find(std::string(name) + "=\"");
    return p == std::string::npos ? 0.0 : std::atof(tag.c_str() + p + std::strlen(name) + 2) * 25.4 / 72;
  };
  std::vector<PdfWord> words;
  for (size_t p = xml.find("<word "); p != std::string::npos; p = xml.find("<word ", p + 1)) {
    const size_t close = xml.find('>', p), end = xml.find("</word>", p);
    if (close == std::string::npos || end == std::string::npos) break;
    const std::string tag = xml.substr(p, close - p);
    words.push_back({Utf8ToCp1252(unescape(xml.substr(close + 1, end - close - 1))), attribute(tag, "xMin"),
                     attribute(tag, "yMin"), attribute(tag, "xMax"), attribute(tag, "yMax")});
  }
  return words;
}

GrayPage RenderPdfPage(const std::string& path, int page, int dpi) {
  GrayPage g;
  const std::string base = path + "-gray";
  RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
             std::to_string(page) + " -singlefile '" + path + "' '" + base + "' 2>/dev/null");
  FILE* f = std::fopen((base + ".pgm").c_str(), "rb");
  if (!f) return g;
  int maxval = 0;
  if (std::fscanf(f, "P5 %d %d %d", &g.Width, &g.Height, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF) {
    g.Pixels.resize(static_cast<size_t>(g.Width) * g.Height);
    if (std::fread(g.Pixels.data(), 1, g.Pixels.size(), f) != g.Pixels.size()) g.Pixels.clear();
  }
  std::fclose(f);
  g.PxPerMm = dpi / 25.4;
  return g;
}

int GrayPage::Darkest(double x, double y, double w, double h) const {
  int darkest = 255;
  if (Pixels.empty()) return darkest;
  const int x0 = std::max(0, static_cast<int>(x * PxPerMm + 0.5)), x1 = std::min(Width, static_cast<int>((x + w) * PxPerMm + 0.5));
  const int y0 = std::max(0, static_cast<int>(y * PxPerMm + 0.5)), y1 = std::min(Height, static_cast<int>((y + h) * PxPerMm + 0.5));
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) darkest = std::min<int>(darkest, Pixels[static_cast<size_t>(py) * Width + px]);
  return darkest;
}

namespace {

// The characters of a word with no ink in their share of its box (shares
// by Arial's advances: a condensed word keeps their proportions).
std::string Uninked(const GrayPage& page, const PdfWord& w) {
  const int64_t total = ArialTextUnits(w.Text, false);
  std::string missing;
  int64_t before = 0;
  for (char ch : w.Text) {
    const int64_t after = before + ArialAdvance(static_cast<unsigned char>(ch), false);
    const double x0 = w.X0 + (w.X1 - w.X0) * before / total, x1 = w.X0 + (w.X1 - w.X0) * after / total;
    before = after;
    const double inset = (x1 - x0) * 0.15;
    if (page.Darkest(x0 + inset, w.Y0, x1 - x0 - 2 * inset, w.Y1 - w.Y0) >= 128) missing += ch;
  }
  return missing;
}

std::string Mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f mm", v);
  return buf;
}

}  // namespace

std::string CheckLineOnPaper(const std::vector<PdfWord>& words, const GrayPage& page, const std::string& code,
                             double bandLeft, double codeEdge, const std::vector<PaperColumn>& columns, double gap) {
  std::string problems;
  auto problem = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
  const PdfWord* codeWord = nullptr;
  for (const PdfWord& w : words)
    if (w.Text == code && w.X1 < columns.at(0).From) codeWord = &w;
  if (!codeWord) return "no word \"" + code + "\" left of " + columns[0].Name;
  const double middle = (codeWord->Y0 + codeWord->Y1) / 2;
  std::vector<const PdfWord*> line;
  for (const PdfWord& w : words)
    if (w.Y0 < middle && w.Y1 > middle) line.push_back(&w);
  if (std::abs(codeWord->X1 - codeEdge) > 0.1) problem("the code ends at " + Mm(codeWord->X1));
  if (codeWord->X0 < bandLeft - 0.1) problem("the code starts at " + Mm(codeWord->X0) + ", left of the band");
  for (const PdfWord* w : line)
    if (w != codeWord && w->X1 > columns[0].From - gap && w->X0 <= columns[0].From - 0.2)
      problem("\"" + w->Text + "\" runs into " + columns[0].Name);
  for (size_t k = 0; k < columns.size(); ++k) {
    const PaperColumn& c = columns[k];
    std::string text;
    double end = c.From;
    for (const PdfWord* w : line)
      if (w->X0 > c.From - 0.2 && w->X0 < c.To - gap / 2) {
        text += (text.empty() ? "" : " ") + w->Text;
        end = std::max(end, w->X1);
        if (const std::string m = Uninked(page, *w); !m.empty())
          problem(c.Name + ": no ink for \"" + m + "\" of \"" + w->Text + "\"");
      }
    if (c.Cut) {
      const std::string begin = text.empty() ? text : text.substr(0, text.size() - 1);
      if (text.size() < 2 || text.back() != kEllipsis || c.Value.rfind(begin, 0) != 0)
        problem(c.Name + " reads \"" + text + "\", not a beginning of \"" + c.Value + "\" and \"…\"");
    } else if (text != c.Value) {
      problem(c.Name + " reads \"" + text + "\" for \"" + c.Value + "\"");
    }
    const bool last = k + 1 == columns.size();
    if (end + (last ? 0 : gap) > c.To + (last ? 0.05 : 0))
      problem(c.Name + " ends at " + Mm(end) + ", the next column starts at " + Mm(c.To));
    if (!last && page.Darkest(c.To - gap, codeWord->Y0, gap - 0.1, codeWord->Y1 - codeWord->Y0) <= 200)
      problem("ink just before " + columns[k + 1].Name);
  }
  return problems;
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
