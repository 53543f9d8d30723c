#include "platform/sys/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/sys/errors.h"
#include "platform/sys/strings.h"
#include "tests/common/temp_dir.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

TEST(Files, WriteThenReadGivesTheSameBytes) {
  testutil::TTempDir dir;
  std::string path = dir.File("XIRError.log");
  std::string bytes("a\r\n\0\xE7\xFF", 6);
  EXPECT_FALSE(FileExists(path));
  WriteFileAtomic(path, bytes);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFile(path), bytes);
  WriteFileAtomic(path, "shorter");
  EXPECT_EQ(ReadFile(path), "shorter");
  WriteFileAtomic(path, "");
  EXPECT_EQ(ReadFile(path), "");
  // Nothing of the temporary files is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Files, ReadingAMissingFileRaisesFOpenError) {
  testutil::TTempDir dir;
  EXPECT_THROW_HAS(ReadFile(dir.File("none.txt")), "EFOpenError", "none.txt");
}

TEST(Files, FailedWriteLeavesTheOldFileIntact) {
  testutil::TTempDir dir;
  std::string path = dir.File("cidades.txt");
  WriteFileAtomic(path, "SP/SAO PAULO\r\n");
  // A folder in the target's place cannot be replaced by a file.
  std::string folder = dir.File("taken");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(folder + "/inner");
  EXPECT_THROW(WriteFileAtomic(folder, "x"), EInOutError);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A folder that is not there: the temporary file cannot even be created.
  EXPECT_THROW(WriteFileAtomic(dir.File("no/such/file.txt"), "x"), EFCreateError);
  EXPECT_EQ(ReadFile(path), "SP/SAO PAULO\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// A save through a symbolic link (or a chain of them, relative or not)
// replaces the file it names and leaves the links as they were; the
// replaced file keeps its permissions.
TEST(Files, SavingThroughALinkReplacesTheFileItNames) {
  namespace fs = std::filesystem;
  testutil::TTempDir dir;
  fs::create_directory(dir.File("listas"));
  const std::string real = dir.File("listas/cidades.txt");
  struct Case {
    const char* name;
    bool targetExists;
  } cases[] = {{"existing target", true}, {"link to a file not there yet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(real);
    fs::remove(dir.File("atalho.txt"));
    fs::remove(dir.File("segundo.txt"));
    if (c.targetExists) {
      WriteFileAtomic(real, "antes");
      fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    fs::create_symlink("listas/cidades.txt", dir.File("atalho.txt"));  // relative
    fs::create_symlink(dir.File("atalho.txt"), dir.File("segundo.txt"));
    WriteFileAtomic(dir.File("segundo.txt"), "SP/SAO PAULO\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.File("segundo.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.File("atalho.txt")));
    EXPECT_EQ(ReadFile(real), "SP/SAO PAULO\r\n");
    if (c.targetExists) {
      EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // Nothing of the temporary files is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("listas")), {}), 1);
  }
}

TEST(Files, FolderIsNoFile) {
  testutil::TTempDir dir;
  EXPECT_FALSE(FileExists(dir.Path()));
}

TEST(Files, ExtractFilePathKeepsTheTrailingSeparator) {
  EXPECT_EQ(ExtractFilePath("/opt/host/host.exe"), "/opt/host/");
  EXPECT_EQ(ExtractFilePath("host.exe"), "");
  EXPECT_EQ(ExtractFilePath("/host.exe"), "/");
}

TEST(Files, ExecutablePathIsThisProgram) {
  std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(FileExists(exe));
  EXPECT_EQ(std::filesystem::path(exe).filename(), "test_sys");
}

TEST(Files, StringListFilesKeepTheirErrorClasses) {
  testutil::TTempDir dir;
  std::string path = dir.File("Cidades São Paulo.txt");
  TStringList list;
  list.Add("SP/SÃO PAULO");
  list.Add("MG/BELO HORIZONTE");
  list.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), "SP/SÃO PAULO\r\nMG/BELO HORIZONTE\r\n");
  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Lines(), list.Lines());
  EXPECT_THROW(back.LoadFromFile(dir.File("none.txt")), EFOpenError);
  EXPECT_EQ(back.Count(), 2);
  EXPECT_THROW(list.SaveToFile(dir.File("no/such/folder.txt")), EFCreateError);
  std::filesystem::create_directories(dir.File("taken/inner"));
  EXPECT_THROW(list.SaveToFile(dir.File("taken")), EFCreateError);
}

}  // namespace
}  // namespace carvina
