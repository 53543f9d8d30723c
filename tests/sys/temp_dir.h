// A private folder for a test's files, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace carvina {

class TempDir {
 public:
  TempDir() {
    std::string name = std::string("carvina-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    path_ = std::filesystem::temp_directory_path() / name;
    path_ += std::to_string(::getpid());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace carvina
