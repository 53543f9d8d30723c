// Small loopback servers for the HTTP client tests: an httplib server run in
// a thread, a raw-socket server for replies httplib will not produce, and a
// forwarding HTTP proxy on top of it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/sys/convert.h"

namespace carvina::nettest {

// An httplib server on 127.0.0.1 at a port of the system's choice.
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer() { Stop(); }
  httplib::Server& Http() { return server_; }
  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave it running.
    while (!server_.is_running()) std::this_thread::yield();
  }
  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

inline void SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

struct RawRequest {
  std::string RequestLine;
  std::map<std::string, std::string> Headers;  // names in small letters
  std::string Body;
  std::optional<std::string> Header(const std::string& name) const {
    auto it = Headers.find(LowerCaseAscii(name));
    if (it == Headers.end()) return std::nullopt;
    return it->second;
  }
};

// Reads one request: the head up to the blank line, then Content-Length
// bytes of body.
inline bool ReadRequest(int fd, RawRequest& out) {
  std::string data;
  char buf[4096];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, headEnd);
  out.Body = data.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  out.RequestLine = head.substr(0, lineEnd);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = line.find_first_not_of(' ', colon + 1);
      out.Headers[LowerCaseAscii(line.substr(0, colon))] = v == std::string::npos ? "" : line.substr(v);
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto cl = out.Header("Content-Length")) length = std::stoul(*cl);
  while (out.Body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    out.Body.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// A listening socket on 127.0.0.1 whose connections, one after the other,
// go to the handler; the handler owns the connection until it returns.
class RawServer {
 public:
  using Handler = std::function<void(int fd)>;
  // port 0: one the system chooses. A port that cannot be bound leaves
  // Port() at -1 (nothing is accepted).
  explicit RawServer(Handler handler, int port = 0) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      port_ = -1;
    } else {
      ::listen(listen_, 16);
      socklen_t len = sizeof(addr);
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] { Loop(); });
  }
  ~RawServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // For handlers that must hold a connection open: returns when the server
  // is being destroyed.
  void WaitForStop() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return stopping_; });
  }

 private:
  void Loop() {
    for (;;) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      handler_(fd);
      ::close(fd);
    }
  }

  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
};

inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port that nothing listens on: bound by the system's choice, then freed.
inline int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A forwarding HTTP proxy for absolute-form requests to http://127.0.0.1.
// With RequiredAuthorization set, a request without exactly that
// Proxy-Authorization value gets 407.
class ForwardingProxy {
 public:
  struct Seen {
    std::string RequestLine;
    std::optional<std::string> Authorization;
  };

  explicit ForwardingProxy(std::optional<std::string> requiredAuthorization = std::nullopt,
                           int port = 0)
      : required_(std::move(requiredAuthorization)),
        server_([this](int fd) { Handle(fd); }, port) {}

  int Port() const { return server_.Port(); }
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Handle(int fd) {
    RawRequest req;
    if (!ReadRequest(fd, req)) return;
    auto auth = req.Header("Proxy-Authorization");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({req.RequestLine, auth});
    }
    if (required_ && auth != required_) {
      SendAll(fd,
              "HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"teste\"\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // "POST http://127.0.0.1:PORT/path HTTP/1.1"
    size_t sp1 = req.RequestLine.find(' ');
    size_t sp2 = req.RequestLine.rfind(' ');
    std::string method = req.RequestLine.substr(0, sp1);
    std::string target = req.RequestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string prefix = "http://127.0.0.1:";
    if (target.compare(0, prefix.size(), prefix) != 0) {
      SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    size_t slash = target.find('/', prefix.size());
    int port = std::stoi(target.substr(prefix.size(), slash - prefix.size()));
    std::string path = slash == std::string::npos ? "/" : target.substr(slash);

    std::string forward = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : req.Headers) {
      if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection")
        continue;
      forward += name + ": " + value + "\r\n";
    }
    forward += "connection: close\r\n\r\n" + req.Body;

    int origin = ConnectLoopback(port);
    if (origin < 0) {
      SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    SendAll(origin, forward);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(origin, buf, sizeof(buf), 0)) > 0)
      SendAll(fd, std::string(buf, static_cast<size_t>(n)));
    ::close(origin);
  }

  std::optional<std::string> required_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  RawServer server_;  // last: its thread starts once the rest is ready
};

}  // namespace carvina::nettest
