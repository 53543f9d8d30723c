// xir-webserver's HTTP side over libmicrohttpd: one event thread holds every
// connection, so a slow or idle client costs a socket, not a thread; the
// database work runs on a pool of workers while its connection is
// suspended. Also the bounds that keep one client from taking the server:
// a deadline for each request's head and body, connections per address,
// attaches in flight per address, statements cancelled when their client
// leaves or their time is up; and the memory held for clients, over the
// whole server: request bodies, and replies held whole for their clients.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/webserver/options.h"
#include "tools/webserver/service.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace carvina {

// Bytes the server holds for its clients, out of a fixed total. Thread-safe.
class TByteBudget {
 public:
  explicit TByteBudget(size_t limit) : limit_(limit) {}
  // Takes n bytes when they fit; false (nothing taken) when they do not.
  // With fitAlone, n fits whenever nothing else is held, so that one
  // request larger than the total can still be served on its own.
  bool TryTake(size_t n, bool fitAlone = false);
  void Give(size_t n) { used_ -= n; }
  size_t InUse() const { return used_.load(); }
  size_t Limit() const { return limit_; }

 private:
  std::atomic<size_t> used_{0};
  size_t limit_;
};

// 127.0.0.0/8, ::1 and IPv4-mapped loopback, as the server writes
// addresses.
bool IsLoopbackAddress(const std::string& address);

class TXirWebServer {
 public:
  // The log gets one line per request; nullptr logs nothing.
  TXirWebServer(TAttachmentFactory& factory, const TServerOptions& options, std::ostream* log);
  ~TXirWebServer();

  // Starts listening on the address of the options; returns the port (the
  // system's choice when the options say 0). Raises EUsageError when it
  // cannot listen.
  int Bind();
  // Serves until Stop; returns when the requests under way have ended
  // (their statements cancelled) and every connection is closed.
  void Run();
  // Safe from any thread.
  void Stop();

  TXirService& Service() { return service_; }
  // Bytes held now: request bodies (while read, and their decoded
  // fields until the request ends), and whole replies until sent.
  size_t BodyBytes() const { return bodies_.InUse(); }
  size_t ReplyBytes() const { return replies_.InUse(); }

  static const char* LibraryVersion();

  struct TConn;
  struct TRequest;
  struct TReplyStream;

 private:
  friend struct TCallbacks;
  friend class TStreamSink;
  void Submit(TRequest* r);
  void Work(TRequest* r);
  void Finish(TRequest* r);
  // A streamed reply: handed to the event thread at its first bytes, and
  // ended (whole or cut) when the statement is done.
  void BeginStream(TRequest* r, const std::string& contentType);
  void WriteStream(TRequest* r, std::string_view bytes);
  void EndStream(TRequest* r);
  void Watch();
  void Log(const TRequest& r, int status, bool cut);

  TServerOptions options_;
  TXirService service_;
  std::ostream* log_;
  std::mutex logMu_;
  MHD_Daemon* daemon_ = nullptr;
  TByteBudget bodies_;
  TByteBudget replies_;
  // Body bytes per client address: one address holds at most a quarter
  // of the budget (or one body at the limit), so that clients elsewhere
  // still find room.
  bool TakeBodyBytes(const std::string& address, size_t n);
  void GiveBodyBytes(const std::string& address, size_t n);
  std::mutex bodyMu_;
  std::map<std::string, size_t> bodyByAddress_;

  // Workers.
  std::mutex jobMu_;
  std::condition_variable jobReady_;
  std::deque<TRequest*> jobs_;
  std::vector<std::thread> workers_;
  bool workersStop_ = false;

  // The shares of the workers: requests at work and attaches in flight per
  // client address, requests at work per user name, and the requests that
  // wait for their turn, oldest first. Under gateMu_.
  struct TGate {
    int InFlight = 0;   // at work
    int Attaching = 0;  // of those, ones that attach
    size_t Waiting = 0;
    std::chrono::steady_clock::time_point LastRefusal{};
    std::chrono::steady_clock::time_point LastSuccess{};
  };
  bool CanStart(const TRequest* r, const TGate& g) const;
  void Start(TRequest* r, TGate& g);
  // Starts the waiting requests that may start now, oldest first.
  void StartWaiting(std::vector<TRequest*>& started);
  bool Suspect(const TGate& g) const;
  bool Trusted(const TGate& g) const;
  std::mutex gateMu_;
  std::map<std::string, TGate> gates_;
  std::map<std::string, int> userWork_;
  std::list<TRequest*> waiting_;
  int busy_ = 0;  // requests handed to the workers and not done
  std::chrono::steady_clock::time_point lastSweep_{};

  // Connections reading a request, and requests at work, for the watcher.
  std::mutex watchMu_;
  std::set<TConn*> conns_;
  std::unordered_map<std::string, int> connsOf_;  // open connections per client address
  std::set<TRequest*> working_;  // submitted, not yet resumed
  std::thread watcher_;

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::mutex shutdownMu_;
};

}  // namespace carvina
