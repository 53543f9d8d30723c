// Errors that escape a command: a block in the error log, then the notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/window/window_fixture.h"

namespace carvina::wintest {
namespace {

std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

class AppExceptionTest : public WindowTest {};

TEST_P(AppExceptionTest, CommandErrorIsLoggedThenShown) {
  TypeAndEnter(form_->ECodigo, "12A");
  const auto lines = LogLines(ErrorLog());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], std::string(62, '='));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind("DATA/HORA............: ", 0), 0u);
  EXPECT_EQ(lines[3], "Tipo de Erro.........: EConvertError");
  EXPECT_EQ(lines[4], "Descrição............: '12A' não é um valor inteiro válido");
  EXPECT_EQ(lines[5], "Objeto com foco......: ECodigo");
  EXPECT_EQ(lines[6], "Módulo...............: Clientes Por Cidade");
  EXPECT_EQ(lines[7], "");
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
  EXPECT_EQ(dialogs_.Last().Caption, "Informação");
  EXPECT_EQ(dialogs_.Last().Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(dialogs_.Last().Text,
            "'12A' não é um valor inteiro válido\r\rPara mais informações fale com o Administrador do Sistema");

  // The next error is appended after the hyphen line; the focus moved.
  form_->Edit1->SetFocus();
  Application().HandleException(form_, EDatabaseError("linha 1\r\nlinha 2"));
  const auto more = LogLines(ErrorLog());
  ASSERT_EQ(more.size(), 8u + 3u + 7u);
  EXPECT_EQ(more[8], "");
  EXPECT_EQ(more[9], std::string(62, '-'));
  EXPECT_EQ(more[10], "");
  EXPECT_EQ(more[12], "Tipo de Erro.........: EDatabaseError");
  EXPECT_EQ(more[13], "Descrição............: linha 1");
  EXPECT_EQ(more[14], "linha 2");
  EXPECT_EQ(more[15], "Objeto com foco......: Edit1");
}

TEST_P(AppExceptionTest, NoActiveControlAndEmptyMessage) {
  delete form_;
  form_ = nullptr;
  ASSERT_TRUE(Start(db_->User(), db_->Password()));
  ASSERT_EQ(form_->ActiveControl(), nullptr);
  Application().HandleException(form_, EDatabaseError(""));
  const auto lines = LogLines(ErrorLog());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[4], "Descrição............: ");
  EXPECT_EQ(lines[5], "Objeto com foco......: ");
  EXPECT_EQ(dialogs_.Last().Text, "\r\rPara mais informações fale com o Administrador do Sistema");
}

TEST_P(AppExceptionTest, AbortIsDroppedAndAnUnwritableLogStillShowsTheNotice) {
  Application().HandleException(form_, EAbort("silencioso"));
  EXPECT_TRUE(ErrorLog().empty());
  EXPECT_TRUE(dialogs_.Records().empty());
  // The log's folder is gone: nothing is written, the user is told anyway.
  std::filesystem::create_directory(temp_->File("XIRError.log"));  // a folder where the file goes
  Application().HandleException(form_, EDatabaseError("falhou"));
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_EQ(dialogs_.Last().Text.rfind("falhou\r\r", 0), 0u);
}

TEST_P(AppExceptionTest, ErrorDuringThePreviewNamesTheMainWindow) {
  // The report form fails when the list it prints is not there.
  form_->CS_Individual->SetName("CS_Outro");
  form_->ECodigo->SetFocus();
  form_->Button4->Click();
  EXPECT_NE(ErrorLog().find("Módulo...............: Clientes Por Cidade"), std::string::npos);
  EXPECT_NE(ErrorLog().find("Objeto com foco......: Button4"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EReportError"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, AppExceptionTest, ::testing::Values(TMode::Direct), ModeName);

}  // namespace
}  // namespace carvina::wintest
