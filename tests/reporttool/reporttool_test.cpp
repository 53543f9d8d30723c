// carvina-report against the real parts: the seeded database, directly and
// through xir-webserver, the PDF read back with pdftotext.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/sys/cp1252.h"
#include "platform/sys/files.h"
#include "tests/report/report_test_util.h"
#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

class ReportToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CARVINA_REQUIRE(RealPartsMissing());
    CARVINA_REQUIRE(::access(ProgramPath("carvina-report").c_str(), X_OK) == 0
                        ? ""
                        : "carvina-report not built");
    CARVINA_REQUIRE(::access("/usr/bin/pdftotext", X_OK) == 0 ? "" : "pdftotext not installed");
    temp_ = std::make_unique<TTempDir>();
    db_ = std::make_unique<TSeededDatabase>("reporttool");
  }
  // Runs the tool with the password in the environment.
  TRunResult Tool(std::vector<std::string> args, bool passwordInEnv = true) {
    std::vector<std::string> argv{ProgramPath("carvina-report"), "--database", db_->Dsn(),
                                  "--user", db_->User()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (passwordInEnv) env.push_back("CARVINA_PASSWORD=" + db_->Password());
    return RunProgram(argv, env);
  }
  // The PDF's text, back in 1252.
  std::string PdfText(const std::string& pdf) {
    TRunResult r = RunProgram({"/usr/bin/pdftotext", "-layout", pdf, "-"});
    EXPECT_EQ(r.status, 0) << r.output;
    return Utf8ToCp1252(r.output);
  }
  std::set<std::string> Codes(const std::string& text) {
    std::set<std::string> codes;
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
      if (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) continue;
      size_t n = 0;
      while (i + n < text.size() && std::isdigit(static_cast<unsigned char>(text[i + n]))) ++n;
      // A printed code: five digits and the name after a blank.
      if (n == 5 && i + n < text.size() && text[i + n] == ' ') codes.insert(text.substr(i, n));
      i += n;
    }
    return codes;
  }
  std::vector<std::vector<std::string>> Customers(const std::string& where) {
    return db_->Rows("SELECT CODIGO, NOME_RAZAO FROM CLIENTES WHERE " + where);
  }
  static std::string Code5(const std::string& c) { return std::string(5 - c.size(), '0') + c; }
  std::unique_ptr<TTempDir> temp_;
  std::unique_ptr<TSeededDatabase> db_;
};

TEST_F(ReportToolTest, CityReportListsEveryCustomerOfTheChosenCities) {
  const std::string pdf = temp_->File("cidades.pdf");
  TRunResult r = Tool({"city", "--city", Cp1252ToUtf8("SC/SÃO JOSÉ"), "--city",
                       Cp1252ToUtf8("SP/SANTA BÁRBARA D'OESTE"), "--pdf", pdf, "--png",
                       temp_->File("pagina")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("RELAÇÃO POR CIDADE"), std::string::npos);
  const auto customers =
      Customers("(UF = 'SC' AND CIDADE = 'SÃO JOSÉ') OR (UF = 'SP' AND CIDADE = 'SANTA BÁRBARA D''OESTE')");
  ASSERT_FALSE(customers.empty());
  std::set<std::string> expected;
  for (const auto& c : customers) {
    expected.insert(Code5(c[0]));
    EXPECT_NE(text.find(c[1]), std::string::npos) << c[1];
  }
  EXPECT_EQ(Codes(text), expected);
  EXPECT_TRUE(FileExists(temp_->File("pagina-1.png")));
  EXPECT_EQ(ReadFile(temp_->File("pagina-1.png")).substr(1, 3), "PNG");
}

TEST_F(ReportToolTest, CityListFileAndMultiTierThroughTheSettings) {
  TWebServer web;
  const std::string ini = temp_->File("XIR.ini");
  WriteFileAtomic(ini, "[General]\r\nWebServerActive=1\r\nURLBase=" + web.Url() + "\r\n");
  const std::string list = temp_->File("lista.txt");
  WriteFileAtomic(list, "PB/SANTA RITA\r\nMG/SANTA RITA");
  const std::string pdf = temp_->File("mt.pdf");
  TRunResult r = Tool({"--settings", ini, "city", "--list", list, "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<std::string> expected;
  for (const auto& c : Customers("CIDADE = 'SANTA RITA' AND UF IN ('PB', 'MG')")) expected.insert(Code5(c[0]));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Codes(PdfText(pdf)), expected);
}

TEST_F(ReportToolTest, RouteAndListReports) {
  const std::string code = db_->Scalar("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY CODIGO DESC");
  TRunResult r = Tool({"route", "--salesperson", code, "--days", "365", "--pdf", temp_->File("rota.pdf")});
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<std::string> expected;
  for (const auto& c : db_->Rows(
           "SELECT C.CODIGO FROM CLIENTES C JOIN ROTAS_PALM R ON R.CIDADE = C.CIDADE AND R.UF = C.UF "
           "WHERE R.COD_VENDEDOR = " + code + " AND EXISTS (SELECT 1 FROM PEDIDOS_MESTRE P "
           "WHERE P.COD_CLIENTE = C.CODIGO AND P.DATA >= CURRENT_DATE - 365)"))
    expected.insert(Code5(c[0]));
  EXPECT_EQ(Codes(PdfText(temp_->File("rota.pdf"))), expected);

  r = Tool({"list", "--code", "7", "--code", "042", "--pdf", temp_->File("lista.pdf")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string text = PdfText(temp_->File("lista.pdf"));
  EXPECT_NE(text.find("RELAÇÃO DE CLIENTES"), std::string::npos);
  EXPECT_EQ(Codes(text), (std::set<std::string>{"00007", "00042"}));
}

TEST_F(ReportToolTest, CityWhoseCodesAddUpPast32BitsPrintsWithItsSum) {
  // Three customers with codes near the top of INTEGER in a city of their
  // own, on a salesperson's route with an order each: the city's sum is
  // 3 000 000 006, more than a 32-bit integer holds.
  const std::string seller = db_->Scalar("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE ATIVO = 'SIM' ORDER BY CODIGO");
  for (int i = 1; i <= 3; ++i) {
    const std::string code = std::to_string(1000000000 + i);
    db_->Exec("INSERT INTO CLIENTES (CODIGO, COD_VENDEDOR, NOME_RAZAO, ENDERECO, BAIRRO, CIDADE, UF, "
              "TELEFONE_COMERCIAL, ATIVO) VALUES (" + code + ", " + seller + ", 'CLIENTE GRANDE " +
              std::to_string(i) + "', 'RUA DA SOMA', 'CENTRO', 'ALTO DA SOMA', 'SP', '(11) 4000-0000', 'SIM')");
    db_->Exec("INSERT INTO PEDIDOS_MESTRE (CODIGO, COD_CLIENTE, DATA) VALUES (" + std::to_string(2000000000 + i) +
              ", " + code + ", CURRENT_DATE)");
  }
  db_->Exec("INSERT INTO ROTAS_PALM (COD_VENDEDOR, CIDADE, UF) VALUES (" + seller + ", 'ALTO DA SOMA', 'SP')");

  const std::string city = temp_->File("soma.pdf");
  TRunResult r = Tool({"city", "--city", "SP/ALTO DA SOMA", "--city", Cp1252ToUtf8("SC/SÃO JOSÉ"), "--pdf", city});
  ASSERT_EQ(r.status, 0) << r.output;
  std::string text = PdfText(city);
  for (const char* s : {"1000000001", "1000000002", "1000000003", "3000000006", "ALTO DA SOMA", "SÃO JOSÉ"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // The city after it keeps its heading and its customers.
  const auto others = Customers("UF = 'SC' AND CIDADE = 'SÃO JOSÉ'");
  ASSERT_FALSE(others.empty());
  EXPECT_NE(text.find(others[0][1]), std::string::npos) << text;

  const std::string route = temp_->File("soma-rota.pdf");
  r = Tool({"route", "--salesperson", seller, "--days", "30", "--pdf", route});
  ASSERT_EQ(r.status, 0) << r.output;
  text = PdfText(route);
  for (const char* s : {"1000000001", "1000000003", "3000000006", "ALTO DA SOMA"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST_F(ReportToolTest, FullWidthCustomersPrintWholeInBothLayouts) {
  // Customers whose name, address, neighbourhood, city and telephone fill
  // their columns of CLIENTES, in the widest letters and in accented
  // capitals, with codes of 8, 9 and 10 digits, in a city of their own.
  struct Row { const char *code, *nome, *endereco, *bairro, *telefone; };
  const std::string w30(30, 'W');
  const Row rows[] = {
      {"12345678", "ARMAZÉM CARVALHO COMÉRCIO LTDA", "AV. BARÃO DO RIO BRANCO, 12345", "JARDIM AMÉRICA", "(012)3456-7890"},
      {"123456789", w30.c_str(), "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", "WWWWWWWWWWWWWWW", "(099)9999-9999"},
      {"2000000000", "ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊÔÃÕÁÉÍÓÚÇÀÜ ÂÊ", "PÇA. DR. JOÃO MENDONÇA, 10000", "ÁGUA BRANCA", "(019)3482-1234"},
  };
  const std::string city = "SÃO JOÃO DA BOA VISTA DO ALTO", uf = "SP";
  for (const Row& r : rows)
    db_->Exec(std::string("INSERT INTO CLIENTES (CODIGO, NOME_RAZAO, ENDERECO, BAIRRO, CIDADE, UF, "
                          "TELEFONE_COMERCIAL, ATIVO) VALUES (") + r.code + ", '" + r.nome + "', '" + r.endereco +
              "', '" + r.bairro + "', '" + city + "', '" + uf + "', '" + r.telefone + "', 'SIM')");

  struct Layout {
    std::vector<std::string> args;
    std::string pdf;
    double bandLeft, codeEdge;
    std::vector<double> edges;  // the detail columns' left edges, then the band's right edge
    bool withCity;
  } layouts[] = {
      {{"city", "--city", Cp1252ToUtf8(uf + "/" + city)}, temp_->File("cidade-cheia.pdf"), 5, 5 + 11.4,
       {18.2, 71.1, 129.4, 169.0, 192.9, 205.0}, false},
      {{"list", "--code", rows[0].code, "--code", rows[1].code, "--code", rows[2].code}, temp_->File("lista-cheia.pdf"),
       10, 10 + 10.9, {22.9, 76.5, 133.7, 184.6, 240.8, 247.8, 269.4}, true},
  };
  for (Layout& l : layouts) {
    SCOPED_TRACE(l.args[0]);
    l.args.insert(l.args.end(), {"--pdf", l.pdf});
    TRunResult run = Tool(l.args);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<test::PdfWord> words = test::PdfWords(l.pdf, 1);
    const test::GrayPage page = test::RenderPdfPage(l.pdf, 1, 300);
    ASSERT_GT(page.Width, 0) << "pdftoppm drew no page";
    for (const Row& r : rows) {
      std::vector<std::string> values{r.nome, r.endereco, r.bairro};
      if (l.withCity) values.push_back(city);
      if (l.withCity) values.insert(values.end(), {uf, r.telefone});
      else values.insert(values.end(), {r.telefone, uf});
      std::vector<test::PaperColumn> columns;
      for (size_t k = 0; k < values.size(); ++k)
        columns.push_back({"column " + std::to_string(k + 1), l.edges[k], l.edges[k + 1], values[k]});
      EXPECT_EQ(test::CheckLineOnPaper(words, page, r.code, l.bandLeft, l.codeEdge, columns), "") << r.code;
    }
  }
}

TEST_F(ReportToolTest, MessagesOfTheWindowAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    bool passwordInEnv;
    int status;
    std::string message;
  };
  const std::string pdf = temp_->File("x.pdf");
  const std::string empty = temp_->File("vazia.txt");
  WriteFileAtomic(empty, "");
  const Case cases[] = {
      {{"city", "--list", empty, "--pdf", pdf}, true, 1, "A lista de cidades está vazia."},
      {{"list", "--code", "999999", "--pdf", pdf}, true, 1, "Cliente não encontrado"},
      {{"list", "--code", "12A", "--pdf", pdf}, true, 1,
       "'12A' não é um valor inteiro válido\n\nPara mais informações fale com o Administrador do Sistema"},
      {{"city", "--city", "SP/X", "--pdf", pdf}, false, 1, "Módulo iniciando com recursos limitados."},
      {{"route", "--salesperson", "99999", "--pdf", pdf}, true, 1, "Vendedor 99999 não encontrado"},
      {{"city", "--pdf", pdf}, true, 2, "city needs either --list FILE or --city"},
      {{"city", "--city", "SP/X"}, true, 2, "--pdf is required"},
      {{"print", "--pdf", pdf}, true, 2, "unknown option: print (see carvina-report --help)"},
      {{"route", "--days", "abc", "--pdf", pdf}, true, 2, "--days needs a whole number of days (0 or more), not \"abc\""},
      {{"route", "--days", "-5", "--pdf", pdf}, true, 2, "not \"-5\""},
      {{"city", "--city", "SP/X", "--pdf", temp_->File("falta/x.pdf")}, true, 1,
       "cannot write " + temp_->File("falta/x.pdf") + ": No such file or directory"},
      {{"city", "--city", "SP/X", "--pdf", temp_->Path()}, true, 1,
       "cannot write " + temp_->Path() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(pdf);
    TRunResult r = Tool(c.args, c.passwordInEnv);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(Utf8ToCp1252(r.output).find(c.message), std::string::npos) << r.output;
  }
  // A wrong command line is one line, not the whole help.
  TRunResult wrong = Tool({"city", "--pdf", pdf});
  EXPECT_EQ(std::count(wrong.output.begin(), wrong.output.end(), '\n'), 1) << wrong.output;
  // A password on the command line works as well as the environment's.
  TRunResult r = Tool({"--password", db_->Password(), "list", "--code", "3", "--pdf", pdf}, false);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(FileExists(pdf));
}

// "--pdf -" writes the PDF to standard output and nothing else there.
TEST_F(ReportToolTest, PdfToStandardOutput) {
  const std::string err = temp_->File("err.txt"), pdf = temp_->File("out.pdf");
  testprog::TSpawnOptions options = testprog::TSpawnOptions::ErrToFile(err);
  options.env.push_back("CARVINA_PASSWORD=" + db_->Password());
  testprog::TChild child({ProgramPath("carvina-report"), "--database", db_->Dsn(), "--user", db_->User(), "list",
                          "--code", "3", "--pdf", "-"},
                         options);
  ASSERT_EQ(child.Wait(), 0) << ReadFile(err);
  ASSERT_EQ(child.Output().rfind("%PDF-", 0), 0u) << child.Output().substr(0, 40);
  WriteFileAtomic(pdf, child.Output());
  EXPECT_NE(PdfText(pdf).find("RELAÇÃO DE CLIENTES"), std::string::npos);
}

TEST_F(ReportToolTest, NoMatchingCustomerStillWritesThePdfAndSaysSo) {
  const std::string pdf = temp_->File("vazio.pdf");
  TRunResult r = Tool({"city", "--city", "SP/CIDADE QUE NAO EXISTE", "--pdf", pdf});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("no customer matched"), std::string::npos) << r.output;
  ASSERT_TRUE(FileExists(pdf));
  EXPECT_NE(PdfText(pdf).find("RELAÇÃO POR CIDADE"), std::string::npos);
}

TEST_F(ReportToolTest, AUtf8ListFileIsNamedWithTheEncodingExpected) {
  struct Case {
    const char* name;
    std::string bytes;
    bool warned;
  };
  const Case cases[] = {
      {"UTF-8 accents", Cp1252ToUtf8("SP/SÃO PAULO\r\n"), true},
      {"Windows-1252 accents", "SP/SÃO PAULO\r\n", false},
      {"plain ASCII", "SP/CAMPINAS\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = temp_->File("lista.txt");
    WriteFileAtomic(list, c.bytes);
    TRunResult r = Tool({"city", "--list", list, "--pdf", temp_->File("l.pdf")});
    const bool warned = r.output.find("warning: " + list) != std::string::npos &&
                        r.output.find("Windows-1252") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << r.output;
  }
}

TEST_F(ReportToolTest, HelpDocumentsEveryOption) {
  TRunResult r = RunProgram({ProgramPath("carvina-report"), "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--database", "--user", "--password", "--settings", "--pdf", "--png",
                             "--list", "--city", "--salesperson", "--days", "--code",
                             "CARVINA_PASSWORD", "Windows-1252"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
  // The report is ordered by city, not by the list.
  EXPECT_EQ(r.output.find("in that order"), std::string::npos);
}

}  // namespace
}  // namespace carvina::wintest
