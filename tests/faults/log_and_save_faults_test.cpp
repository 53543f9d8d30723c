// The error log and a saved city list on a disk that is full or read-only,
// and the log held by something else (Linux has no mandatory locks: a
// folder standing where the log file goes is the stand-in, it cannot be
// opened for writing either). The folder is a 64 KiB tmpfs mounted for the
// test; remounted read-only for the read-only case (chmod does not stop
// root). Skipped, with the reason, when mounting is not allowed.
// Also a city list file too large for the load command: refused, the list
// kept, however long or endless the file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <fstream>

#include "platform/sys/error_log.h"
#include "platform/sys/files.h"
#include "tests/window/window_fixture.h"

namespace carvina::faults {
namespace {

using wintest::TMode;

std::string& MountFolder() {
  static std::string path;
  return path;
}
std::filesystem::path MountProvider() { return MountFolder(); }

enum class TFault { Full, ReadOnly, Locked };
struct FaultCase {
  const char* label;
  TFault fault;
};

class LogAndSaveFaultsTest : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mnt_ = temp_->File("mnt");
    std::filesystem::create_directory(mnt_);
    if (::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    mounted_ = true;
    MountFolder() = mnt_ + "/";
    SetHostFolderProvider(&MountProvider);
  }
  void TearDown() override {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
    WindowTest::TearDown();
  }
  std::string Log() const { return FileExists(mnt_ + "/XIRError.log") ? ReadFile(mnt_ + "/XIRError.log") : ""; }
  void Cause(TFault f) {
    if (f == TFault::Full) {
      std::ofstream fill(mnt_ + "/enche", std::ios::binary);
      std::string block(4096, 'x');
      while (fill.write(block.data(), block.size())) {
      }
    } else if (f == TFault::ReadOnly) {
      ASSERT_EQ(::mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    } else {
      std::filesystem::rename(mnt_ + "/XIRError.log", mnt_ + "/guardado.log");
      std::filesystem::create_directory(mnt_ + "/XIRError.log");
    }
  }
  void Clear(TFault f) {
    if (f == TFault::Full) {
      std::filesystem::remove(mnt_ + "/enche");
    } else if (f == TFault::ReadOnly) {
      ASSERT_EQ(::mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
    } else {
      std::filesystem::remove(mnt_ + "/XIRError.log");
      std::filesystem::rename(mnt_ + "/guardado.log", mnt_ + "/XIRError.log");
    }
  }
  std::string mnt_;
  bool mounted_ = false;
};

const FaultCase kCases[] = {{"disk full", TFault::Full}, {"read-only folder", TFault::ReadOnly},
                            {"log held (a folder in its place)", TFault::Locked}};

TEST_P(LogAndSaveFaultsTest, NoticeShownEarlierBlocksKeptNextErrorLogged) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(mnt_ + "/XIRError.log");
    Application().HandleException(form_, EDatabaseError("primeiro erro"));
    const std::string before = Log();
    ASSERT_NE(before.find("primeiro erro"), std::string::npos);
    Cause(c.fault);
    dialogs_.Clear();
    Application().HandleException(form_, EDatabaseError("erro durante a falha " + std::string(3000, 'z')));
    ASSERT_EQ(dialogs_.Records().size(), 1u);
    EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);
    EXPECT_EQ(dialogs_.Last().Text.rfind("erro durante a falha", 0), 0u);
    Clear(c.fault);
    const std::string after = Log();
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "earlier blocks intact";
    Application().HandleException(form_, EDatabaseError("depois da falha"));
    EXPECT_NE(Log().find("Descrição............: depois da falha\r\n"), std::string::npos);
    EXPECT_EQ(Log().compare(0, before.size(), before), 0);
  }
}

TEST_P(LogAndSaveFaultsTest, SavingTheCityListKeepsTheOldFileWhole) {
  for (const FaultCase& c : kCases) {
    if (c.fault == TFault::Locked) continue;  // the log's stand-in says nothing of a list file
    SCOPED_TRACE(c.label);
    const std::string path = mnt_ + "/cidades.txt";
    const std::string old = "SP/SÃO PAULO\r\nMG/BELO HORIZONTE\r\n";
    WriteFileAtomic(path, old);
    std::vector<std::string> many(2000, "RS/UMA CIDADE BEM LONGA PARA ENCHER O DISCO");
    SetCityList(many);
    Cause(c.fault);
    dialogs_.Clear();
    dialogs_.AnswerText(path);
    dialogs_.Answer(TDialogResult::Yes);  // replace it, if asked
    form_->FlatSpeedButton5->Click();
    EXPECT_FALSE(dialogs_.Records().empty());
    EXPECT_EQ(dialogs_.Last().Kind, TDialogKind::Notice);  // the error, through the handler
    EXPECT_EQ(ReadFile(path), old);
    Clear(c.fault);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(CityList(), many);
    for (const auto& e : std::filesystem::directory_iterator(mnt_))
      EXPECT_TRUE(e.path().filename() == "cidades.txt" || e.path().filename() == "XIRError.log")
          << "left behind: " << e.path();
    std::filesystem::remove(mnt_ + "/XIRError.log");
  }
}

class CityListFileTest : public wintest::WindowTest {};

TEST_P(CityListFileTest, AFileOverTheBoundIsRefusedAndTheListKept) {
  const size_t bound = TFormPrincipal::kCityListMaxBytes;
  struct Case {
    const char* name;
    std::string path;
    size_t bytes;  // written there first; 0 for a path that is already there
    bool loads;
  };
  const Case cases[] = {
      {"exactly the bound", temp_->File("cheia.txt"), bound, true},
      {"one byte over", temp_->File("grande.txt"), bound + 1, false},
      {"100 MB of line ends", temp_->File("enorme.txt"), 100u << 20, false},
      {"an endless file", "/dev/zero", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes > 0) {
      // At the bound one long line (cheap to list); over it, line ends.
      std::ofstream f(c.path, std::ios::binary);
      const std::string chunk(1 << 16, c.loads ? 'A' : '\n');
      for (size_t left = c.bytes; left > 0;) {
        const size_t n = std::min(left, chunk.size());
        f.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    SetCityList({"RS/PORTO ALEGRE"});
    dialogs_.Clear();
    dialogs_.AnswerText(c.path);
    form_->FlatSpeedButton6->Click();
    if (c.loads) {
      ASSERT_EQ(CityList().size(), 1u);
      EXPECT_EQ(CityList()[0].size(), bound);
      continue;
    }
    EXPECT_EQ(CityList(), std::vector<std::string>{"RS/PORTO ALEGRE"});
    ASSERT_FALSE(dialogs_.Records().empty());
    EXPECT_EQ(dialogs_.Last().Text.rfind("O arquivo \"" + c.path +
                                              "\" é grande demais para uma lista de cidades "
                                              "(o limite é de 2 MB).",
                                          0),
              0u)
        << dialogs_.Last().Text;
    EXPECT_NE(ErrorLog().find("Tipo de Erro.........: EFOpenError"), std::string::npos);
    if (c.bytes > 0) std::filesystem::remove(c.path);
  }
}

TEST_P(CityListFileTest, AFifoWithoutAWriterDoesNotHoldTheWindow) {
  const std::string fifo = temp_->File("cidades.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  SetCityList({"RS/PORTO ALEGRE"});
  dialogs_.Clear();
  dialogs_.AnswerText(fifo);
  form_->FlatSpeedButton6->Click();  // blocked for good in open() before
  EXPECT_TRUE(CityList().empty());   // read as the empty file it is
  std::filesystem::remove(fifo);
}

INSTANTIATE_TEST_SUITE_P(Modes, CityListFileTest, ::testing::Values(TMode::Direct),
                         wintest::ModeName);

INSTANTIATE_TEST_SUITE_P(Modes, LogAndSaveFaultsTest, ::testing::Values(TMode::Direct), wintest::ModeName);

}  // namespace
}  // namespace carvina::faults
