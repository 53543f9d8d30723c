// Small fixtures of the data component tests: a settings file of the
// test's own, the recording message boxes and the headless UI backend.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "data/VornIBDatabase.h"
#include "platform/sys/seam.h"
#include "platform/ui/backend_headless.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/dialogs_recording.h"
#include "tests/common/temp_dir.h"

namespace carvina::datatest {

// Points every connect at a settings file in a private folder; the file
// starts missing. Back to the fixed path at the end.
class SettingsFile {
 public:
  SettingsFile() : path_(folder_.File("XIR.ini")), seam_(path_) {}
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  void Write(const std::string& contents) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << contents;
  }
  void Remove() { std::filesystem::remove(path_); }
  // Multi-tier towards a web server at url.
  void MultiTier(const std::string& url, const std::string& extra = "") {
    Write("[General]\r\nWebServerActive=1\r\nURLBase=" + url + "\r\n" + extra);
  }
  void Direct() { Write("[General]\r\nWebServerActive=0\r\n"); }
  const std::string& Path() const { return path_; }

 private:
  testutil::TTempDir folder_;
  std::string path_;
  TSeamGuard<SetSettingsPathForTests> seam_;
};

// The message boxes and wait windows of the test, recorded.
class HeadlessUi {
 public:
  HeadlessUi() : backendSeam_(&backend_), dialogsSeam_(&dialogs_) {}
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  TRecordingDialogs& Dialogs() { return dialogs_; }
  const std::vector<TDialogRecord>& Boxes() const { return dialogs_.Records(); }
  const std::vector<TWaitWindowRecord>& WaitWindows() const { return backend_.WaitWindows(); }

 private:
  THeadlessBackend backend_;
  TRecordingDialogs dialogs_;
  TSeamGuard<SetCurrentBackend> backendSeam_;
  TSeamGuard<SetDialogs> dialogsSeam_;
};

}  // namespace carvina::datatest
