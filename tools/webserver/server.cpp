#include "tools/webserver/server.h"

#include <sys/socket.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace carvina {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Names and paths come from the client: control bytes are shown as "?" so
// that one request stays one line.
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

std::string Peer(const httplib::Request& req) {
  return req.remote_addr + ":" + std::to_string(req.remote_port);
}

}  // namespace

TXirWebServer::TXirWebServer(TAttachmentFactory& factory, const TServerOptions& options,
                             std::ostream* log)
    : options_(options), service_(factory, options), http_(std::make_unique<httplib::Server>()),
      log_(log) {
  httplib::Server& s = *http_;
  const int threads = options_.Threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // One byte over the limit is refused by httplib before the body is read
  // whole; the error handler turns its 413 into the 400 the module expects.
  s.set_payload_max_length(options_.MaxBody);
  // The head and the body of a reply go out in two writes; without this the
  // second waits for the client's delayed acknowledgement of the first.
  s.set_tcp_nodelay(true);

  auto route = [this](bool login) {
    return [this, login](const httplib::Request& req, httplib::Response& res) {
      auto t0 = Clock::now();
      TRequestInfo info;
      TReply reply = login ? service_.Login(req.body, info) : service_.Sql(req.body, info);
      res.status = reply.Status;
      res.set_content(std::move(reply.Body), reply.ContentType.c_str());
      Log(req.method, req.path, Peer(req), info, res.status, MsSince(t0));
    };
  };
  // Any program name, and any base path before it.
  s.Post(R"(/.+/login)", route(true));
  s.Post(R"(/.+/sql)", route(false));
  s.Get("/stats", [this](const httplib::Request& req, httplib::Response& res) {
    auto t0 = Clock::now();
    res.set_content(service_.StatsJson(), "application/json");
    const TRequestInfo info("ok");
    Log(req.method, req.path, Peer(req), info, 200, MsSince(t0));
  });
  s.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Replies of the routes above carry a body and are logged already.
    if (!res.body.empty()) return;
    if (res.status == 413) {
      res.status = 400;
      res.set_content("request body over the limit of " + std::to_string(options_.MaxBody) +
                          " bytes\n",
                      "text/plain");
    } else {
      res.set_content(std::to_string(res.status) + "\n", "text/plain");
    }
    const TRequestInfo info("bad");
    Log(req.method, req.path, Peer(req), info, res.status, 0);
  });
}

TXirWebServer::~TXirWebServer() { Stop(); }

int TXirWebServer::Bind() {
  int port = options_.Port;
  bool ok;
  // httplib listens with a backlog of 5: many clients connecting at once
  // overflow it and wait a second for the handshake to be retried. The
  // listening socket is listened on again with the system's bound.
  socket_t listening = INVALID_SOCKET;
  http_->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  if (port == 0) {
    port = http_->bind_to_any_port(options_.Host);
    ok = port > 0;
  } else {
    ok = http_->bind_to_port(options_.Host, port);
  }
  http_->set_socket_options(httplib::default_socket_options);
  if (ok && listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
  if (!ok)
    throw EUsageError("cannot listen on " + options_.Host + ":" + std::to_string(options_.Port));
  return port;
}

void TXirWebServer::Run() { http_->listen_after_bind(); }

void TXirWebServer::Stop() { http_->stop(); }

void TXirWebServer::Log(const std::string& method, const std::string& path,
                        const std::string& peer, const TRequestInfo& info, int status, double ms) {
  if (!log_) return;
  char dur[32];
  std::snprintf(dur, sizeof dur, "%.1f", ms);
  std::string line = TimeStamp() + " " + peer + " " + method + " " + Printable(path) +
                     " db=" + Printable(info.Database) + " user=" + Printable(info.User) +
                     " kind=" + info.Kind + " status=" + std::to_string(status) + " " +
                     info.Outcome;
  if (info.Rows >= 0) line += " rows=" + std::to_string(info.Rows);
  line += " ms=";
  line += dur;
  line += '\n';
  std::lock_guard lock(logMu_);
  *log_ << line << std::flush;
}

}  // namespace carvina
