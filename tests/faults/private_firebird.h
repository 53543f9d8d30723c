// A Firebird server of the test's own (tests/fbserver.sh into a temporary
// folder), which the test may stop, kill and start again: the shared server
// of the run is never touched. While it lives, the CARVINA_FB_* variables
// of this process point at it, so the window fixture seeds its database
// there.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace carvina::faults {

class TPrivateFirebird {
 public:
  TPrivateFirebird();
  ~TPrivateFirebird();
  TPrivateFirebird(const TPrivateFirebird&) = delete;
  TPrivateFirebird& operator=(const TPrivateFirebird&) = delete;

  // Sends the signal to the server and waits until it is gone.
  void Stop(int signal);
  // Starts the server again on the same folder and port; waits until it
  // answers attachments. A server that would not heed SIGTERM is replaced.
  void Start();
  bool Running() const { return pid_ > 0; }

 private:
  void Spawn();
  bool WatchesSignals() const;

  std::map<std::string, std::string> savedEnv_;  // the run's values, put back at the end
  std::string dir_;
  std::string port_;
  pid_t pid_ = -1;
  bool ownChild_ = false;  // started by Start, so waited for by its PID
};

}  // namespace carvina::faults
