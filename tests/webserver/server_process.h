// Runs the real xir-webserver program for a test: on a port of the
// system's choice, its request log in a file, stopped by its PID.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace carvina::webtest {

class TServerProcess : public testprog::TWebServer {
 public:
  // A server that does not start is told with its log.
  TServerProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& logPath) try
      : testprog::TWebServer(exe, args, testprog::TSpawnOptions::ErrToFile(logPath)),
        logPath_(logPath) {
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + " " + ReadLog(logPath));
  }

  std::string Log() const { return ReadLog(logPath_); }

 private:
  static std::string ReadLog(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string logPath_;
};

}  // namespace carvina::webtest
