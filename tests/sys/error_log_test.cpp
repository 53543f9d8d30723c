#include "platform/sys/error_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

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

TEST_F(ErrorLog, AnEmptyFileFoundThereStartsLikeANewOne) {
  { std::ofstream(LogPath(), std::ios::binary); }
  auto t = Write("m", "E", "C", "F");
  EXPECT_EQ(NormalisedLog({t}), kEquals + "\r\n\r\n" + Block("m", "E", "C", "F"));
}

// Several host processes of one installation, each logging long blocks at
// the same moment, starting with no log at all: every block lands whole,
// exactly once, and the file starts once.
TEST_F(ErrorLog, ManyProcessesWritingAtOnceLoseAndTearNothing) {
  constexpr int kProcesses = 8;
  constexpr int kBlocks = 60;
  // Far longer than any stdio buffer, so a block written in pieces shows.
  const std::string filler(20000, 'x');
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // all start when the pipe closes
      for (int b = 0; b < kBlocks; ++b) {
        const std::string id = "P" + std::to_string(p) + "B" + std::to_string(b);
        WriteErrorLog(id + ":" + filler, "EDatabaseError", "Caption " + id, "Edit" + id);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string log = ReadLog();
  const std::string start = kEquals + "\r\n\r\n";
  ASSERT_EQ(log.compare(0, start.size(), start), 0) << log.substr(0, 200);
  const std::string separator = "\r\n" + kHyphens + "\r\n\r\n";
  std::map<std::string, int> seen;
  size_t pos = start.size();
  while (pos < log.size()) {
    size_t end = log.find(separator, pos);
    if (end == std::string::npos) end = log.size();
    const std::string block = log.substr(pos, end - pos);
    pos = end == log.size() ? end : end + separator.size();
    // The five lines and the empty one, each value of this one writer.
    const size_t colon = block.find("Descrição............: ");
    ASSERT_NE(colon, std::string::npos) << block.substr(0, 300);
    const size_t idStart = colon + std::string("Descrição............: ").size();
    const std::string id = block.substr(idStart, block.find(':', idStart) - idStart);
    const std::string expected = "Tipo de Erro.........: EDatabaseError\r\n"
                                 "Descrição............: " + id + ":" + filler + "\r\n"
                                 "Objeto com foco......: Edit" + id + "\r\n"
                                 "Módulo...............: Caption " + id + "\r\n\r\n";
    ASSERT_EQ(block.rfind("DATA/HORA............: ", 0), 0u) << id;
    ASSERT_GE(block.size(), expected.size());
    EXPECT_EQ(block.substr(block.size() - expected.size()), expected) << id << " torn";
    EXPECT_EQ(block.find(kEquals), std::string::npos) << id << ": the file started twice";
    ++seen[id];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kBlocks));
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
}

// A log path that is no regular file is not written and never holds the
// caller: each case runs in a child that must be done within seconds.
TEST_F(ErrorLog, ALogThatIsNoRegularFileIsNotWrittenAndDoesNotBlock) {
  struct Case {
    const char* name;
    bool reader;  // a FIFO with a reader would take the block
  };
  const Case cases[] = {{"FIFO without a reader", false}, {"FIFO with a reader", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LogPath());
    ASSERT_EQ(::mkfifo(LogPath().c_str(), 0600), 0);
    int reader = c.reader ? ::open(LogPath().c_str(), O_RDONLY | O_NONBLOCK) : -1;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      WriteErrorLog("m", "E", "C", "F");
      ::_exit(0);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
      done = ::waitpid(pid, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_EQ(done, pid) << "the writer is still waiting on the FIFO";
    if (reader >= 0) {
      char buf[64];
      EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "a block went into the FIFO";
      ::close(reader);
    }
    fs::remove(LogPath());
  }
}

// A symbolic link standing where the log goes is not written through: the
// file it names keeps its bytes, a missing one is not made.
TEST_F(ErrorLog, ASymbolicLinkInTheLogsPlaceIsNotFollowed) {
  const fs::path victim = gFolder / "outro.txt";
  struct Case {
    const char* name;
    bool targetExists;
  } cases[] = {{"link to an existing file", true}, {"link to a missing file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(victim);
    fs::remove(LogPath());
    if (c.targetExists) std::ofstream(victim, std::ios::binary) << "conteúdo";
    fs::create_symlink(victim, LogPath());
    WriteErrorLog("m", "E", "C", "F");
    EXPECT_TRUE(fs::is_symlink(LogPath()));
    ASSERT_EQ(fs::exists(victim), c.targetExists);
    if (c.targetExists) {
      std::ifstream in(victim, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "conteúdo");
    }
  }
}

// A block that the disk takes only in part (here a real file-size limit,
// which cuts a write short as a full disk does) is taken back whole: the
// log keeps what it had, and the next error is written as usual.
TEST_F(ErrorLog, ABlockCutShortIsTakenBackWhole) {
  const std::string longMessage(2000, 'm');
  struct Case {
    const char* name;
    bool earlierBlock;  // a log with one block already, else no log yet
  } cases[] = {{"log with a block", true}, {"no log yet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LogPath());
    if (c.earlierBlock) WriteErrorLog("antes", "EDatabaseError", "C", "F");
    const std::string before = ReadLog();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(2);
      WriteErrorLog(longMessage, "EDatabaseError", "C", "F");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadLog(), before);
    WriteErrorLog("depois", "EDatabaseError", "C", "F");
    const std::string after = ReadLog();
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    const std::string start = c.earlierBlock ? "\r\n" + kHyphens + "\r\n\r\n" : kEquals + "\r\n\r\n";
    EXPECT_EQ(after.compare(before.size(), start.size(), start), 0) << after;
    EXPECT_NE(after.find("Descrição............: depois\r\n"), std::string::npos);
  }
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
