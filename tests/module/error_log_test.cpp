#include "module/error_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"

namespace carvina {
namespace {

namespace fs = std::filesystem;

fs::path gFolder;
fs::path TestFolder() { return gFolder; }

const std::string kEquals(62, '=');
const std::string kHyphens(62, '-');

class ErrorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    gFolder = fs::path(::testing::TempDir()) / ("carvina_errlog_" + std::string(info->name()));
    fs::remove_all(gFolder);
    fs::create_directories(gFolder);
    previous_ = SetHostFolderProvider(&TestFolder);
  }
  void TearDown() override {
    SetHostFolderProvider(previous_);
    std::error_code ec;
    fs::remove_all(gFolder, ec);
  }

  fs::path LogPath() const { return gFolder / "XIRError.log"; }

  std::string ReadLog() const {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Writes a block and returns the date/time texts that were current just
  // before and just after, one of which the block must carry.
  std::vector<std::string> Write(const std::string& message, const std::string& cls,
                                 const std::string& caption, const std::string& focus) {
    std::string before = DateTimeToStr(Now());
    WriteErrorLog(message, cls, caption, focus);
    return {before, DateTimeToStr(Now())};
  }

  // The log with every DATA/HORA value checked against its candidates and
  // replaced by "<now>", so the rest can be compared exactly.
  std::string NormalisedLog(const std::vector<std::vector<std::string>>& times) const {
    std::string log = ReadLog();
    const std::string label = "DATA/HORA............: ";
    size_t pos = 0;
    for (const auto& candidates : times) {
      pos = log.find(label, pos);
      EXPECT_NE(pos, std::string::npos);
      if (pos == std::string::npos) break;
      size_t start = pos + label.size();
      size_t end = log.find("\r\n", start);
      std::string value = log.substr(start, end - start);
      EXPECT_TRUE(value == candidates[0] || value == candidates[1]) << value;
      log.replace(start, end - start, "<now>");
      pos = start;
    }
    return log;
  }

  static std::string Block(const std::string& message, const std::string& cls,
                           const std::string& caption, const std::string& focus) {
    return "DATA/HORA............: <now>\r\n"
           "Tipo de Erro.........: " + cls + "\r\n"
           "Descrição............: " + message + "\r\n"
           "Objeto com foco......: " + focus + "\r\n"
           "Módulo...............: " + caption + "\r\n"
           "\r\n";
  }

  THostFolderProvider previous_ = nullptr;
};

TEST_F(ErrorLog, FirstErrorCreatesTheFileWithTheEqualsLine) {
  auto t = Write("Cidade não encontrada", "EDatabaseError", "Clientes Por Cidade", "Edit1");
  EXPECT_EQ(NormalisedLog({t}),
            kEquals + "\r\n\r\n" +
                Block("Cidade não encontrada", "EDatabaseError", "Clientes Por Cidade", "Edit1"));
}

TEST_F(ErrorLog, TextIsWindows1252) {
  WriteErrorLog("ação", "E", "Módulo X", "");
  std::string log = ReadLog();
  EXPECT_NE(log.find("Descri\xE7\xE3o............: a\xE7\xE3o\r\n"), std::string::npos);
  EXPECT_NE(log.find("M\xF3" "dulo...............: M\xF3" "dulo X\r\n"), std::string::npos);
}

TEST_F(ErrorLog, LaterErrorsAreSeparatedByTheHyphenLine) {
  auto t1 = Write("primeiro", "EIBError", "Cap", "DBGrid1");
  auto t2 = Write("segundo", "EConvertError", "Cap", "ECodigo");
  auto t3 = Write("terceiro", "Exception", "Cap", "Edit1");
  const std::string sep = "\r\n" + kHyphens + "\r\n\r\n";
  EXPECT_EQ(NormalisedLog({t1, t2, t3}),
            kEquals + "\r\n\r\n" + Block("primeiro", "EIBError", "Cap", "DBGrid1") + sep +
                Block("segundo", "EConvertError", "Cap", "ECodigo") + sep +
                Block("terceiro", "Exception", "Cap", "Edit1"));
}

TEST_F(ErrorLog, ValuesAreWrittenAsTheyStand) {
  struct Case {
    const char* what;
    std::string message, cls, caption, focus;
  } cases[] = {
      {"line breaks stay", "linha 1\r\nlinha 2\r\nlinha 3", "EIBError", "C", "Edit1"},
      {"no active control", "falhou", "EConvertError", "C", ""},
      {"empty message", "", "EDatabaseError", "C", "ListBox1"},
      {"percent signs are not formats", "100% %s %d %%", "E%s", "Cap %n", "x%y"},
      {"empty caption", "m", "E", "", "f"},
  };
  for (const Case& c : cases) {
    fs::remove(LogPath());
    auto t = Write(c.message, c.cls, c.caption, c.focus);
    EXPECT_EQ(NormalisedLog({t}), kEquals + "\r\n\r\n" + Block(c.message, c.cls, c.caption, c.focus))
        << c.what;
  }
}

TEST_F(ErrorLog, DeletedLogStartsAnew) {
  WriteErrorLog("a", "E", "C", "F");
  WriteErrorLog("b", "E", "C", "F");
  fs::remove(LogPath());
  auto t = Write("c", "E", "C", "F");
  EXPECT_EQ(NormalisedLog({t}), kEquals + "\r\n\r\n" + Block("c", "E", "C", "F"));
}

TEST_F(ErrorLog, AppendsToALogWrittenBefore) {
  {
    std::ofstream out(LogPath(), std::ios::binary);
    out << "older contents\r\n";
  }
  auto t = Write("m", "E", "C", "F");
  EXPECT_EQ(NormalisedLog({t}),
            "older contents\r\n\r\n" + kHyphens + "\r\n\r\n" + Block("m", "E", "C", "F"));
}

TEST_F(ErrorLog, AFolderThatCannotHoldTheLogIsSilentlySkipped) {
  // A regular file where the folder should be: nothing can be created below
  // it, whoever runs the test.
  fs::path blocker = gFolder / "not-a-folder";
  { std::ofstream(blocker) << "x"; }
  gFolder = blocker;
  EXPECT_NO_THROW(WriteErrorLog("m", "E", "C", "F"));
  gFolder = blocker.parent_path();
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(ErrorLog, ALogThatCannotBeOpenedIsSilentlySkipped) {
  fs::create_directory(LogPath());  // exists, but cannot be opened for appending
  EXPECT_NO_THROW(WriteErrorLog("m", "E", "C", "F"));
  EXPECT_TRUE(fs::is_directory(LogPath()));
  // And the next error, once the way is clear, logs as a first one.
  fs::remove(LogPath());
  auto t = Write("m", "E", "C", "F");
  EXPECT_EQ(NormalisedLog({t}), kEquals + "\r\n\r\n" + Block("m", "E", "C", "F"));
}

TEST(AppExceptionText, MessageEmptyLineAndHint) {
  EXPECT_EQ(AppExceptionText("Falha na conexão"),
            "Falha na conexão\r\rPara mais informações fale com o Administrador do Sistema");
  EXPECT_EQ(AppExceptionText(""), "\r\rPara mais informações fale com o Administrador do Sistema");
  // The hint is Windows-1252 like every text.
  EXPECT_EQ(AppExceptionText("x"),
            "x\r\rPara mais informa\xE7\xF5" "es fale com o Administrador do Sistema");
}

}  // namespace
}  // namespace carvina
