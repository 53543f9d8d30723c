// xir-webserver's HTTP side: the routes over cpp-httplib and the request log.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "tools/webserver/options.h"
#include "tools/webserver/service.h"

namespace httplib {
class Server;
}

namespace carvina {

class TXirWebServer {
 public:
  // The log gets one line per request; nullptr logs nothing.
  TXirWebServer(TAttachmentFactory& factory, const TServerOptions& options, std::ostream* log);
  ~TXirWebServer();

  // Binds to the address of the options; returns the port (the system's
  // choice when the options say 0). Raises EUsageError when it cannot bind.
  int Bind();
  // Serves until Stop; returns when the last request has been answered.
  void Run();
  // Safe from any thread.
  void Stop();

  TXirService& Service() { return service_; }

 private:
  void Log(const std::string& method, const std::string& path, const std::string& peer,
           const TRequestInfo& info, int status, double ms);

  TServerOptions options_;
  TXirService service_;
  std::unique_ptr<httplib::Server> http_;
  std::ostream* log_;
  std::mutex logMu_;
};

}  // namespace carvina
