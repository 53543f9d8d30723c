// A plain TCP client for the tests that play a misbehaving client: it can
// come from another loopback address (127.0.0.2, ...), send a request a
// byte at a time, or leave in the middle.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/net/http_client.h"

namespace carvina::webtest {

class TRawClient {
 public:
  // Connected to 127.0.0.1:port from the address given.
  TRawClient(int port, const std::string& from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &src.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind " + from);
    }
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect");
    }
  }
  ~TRawClient() { Close(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // The head and body of a form post to path.
  static std::string FormPost(const std::string& path, const std::string& body,
                              const std::string& extraHeaders = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Type: application/x-www-form-urlencoded\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static std::string SqlPost(const std::string& db, const std::string& user, const std::string& password,
                             const std::string& sql) {
    return FormPost("/ixirwebserver.dll/sql",
                    EncodeFormBody({"z=false", "db=" + db, "u=" + user, "p=" + password, "q=" + sql}));
  }
  static std::string LoginPost(const std::string& db, const std::string& user, const std::string& password) {
    return FormPost("/ixirwebserver.dll/login", EncodeFormBody({"db=" + db, "u=" + user, "p=" + password}));
  }

  // False when the server has closed the connection.
  bool Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything until the server closes, or until the time is up; firstByte
  // gets the time the first bytes came.
  std::string ReadAll(std::chrono::milliseconds limit = std::chrono::milliseconds(30000),
                      std::chrono::steady_clock::time_point* firstByte = nullptr) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closedByServer_ = true;
        break;
      }
      if (out.empty() && firstByte) *firstByte = std::chrono::steady_clock::now();
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Whether the server closed the connection within the time.
  bool ClosedWithin(std::chrono::milliseconds limit) {
    ReadAll(limit);
    return closedByServer_;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  static int Status(const std::string& reply) {
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
  }
  static std::string Body(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
  }
  static bool IsChunked(const std::string& reply) {
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    return head.find("Transfer-Encoding: chunked") != std::string::npos;
  }
  // The bytes of a chunked body; complete tells whether its last (empty)
  // chunk came.
  static std::string Dechunk(const std::string& body, bool& complete) {
    std::string out;
    complete = false;
    size_t at = 0;
    for (;;) {
      const size_t eol = body.find("\r\n", at);
      if (eol == std::string::npos) return out;
      const size_t n = std::strtoul(body.c_str() + at, nullptr, 16);
      if (n == 0) {
        complete = body.compare(eol, 4, "\r\n\r\n") == 0;
        return out;
      }
      if (eol + 2 + n > body.size()) {
        out.append(body, eol + 2, std::string::npos);
        return out;
      }
      out.append(body, eol + 2, n);
      at = eol + 2 + n + 2;
    }
  }

 private:
  int fd_ = -1;
  bool closedByServer_ = false;
};

}  // namespace carvina::webtest
