// A scripted web server for the replies the real one never gives: each
// request is recorded and answered with the status and body the test set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/db/packet.h"
#include "platform/db/packet_xml.h"
#include "tests/net/test_servers.h"

namespace carvina::datatest {

struct StubRequest {
  std::string path;
  std::string body;
  std::string contentType;
};

class StubServer {
 public:
  StubServer() {
    server_.Http().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({req.path, req.body, req.get_header_value("Content-Type")});
      res.status = status_;
      res.set_content(body_, "text/html");
    });
    server_.Start();
  }
  // Every request from now on gets this answer.
  void Reply(std::string body, int status = 200) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = std::move(body);
    status_ = status;
  }
  std::vector<StubRequest> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  StubRequest Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? StubRequest{} : requests_.back();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }
  int Port() const { return server_.Port(); }

 private:
  nettest::LocalServer server_;
  std::mutex mutex_;
  std::vector<StubRequest> requests_;
  std::string body_;
  int status_ = 200;
};

// A two-column packet (CODIGO integer, NOME text) as the web server sends it.
inline std::string SmallPacketXml(int rows = 2) {
  TPacketBuilder b({{"CODIGO", ftInteger, 0, false, 0, 0, "T.CODIGO"},
                    {"NOME", ftString, 30, false, 0, 0, "T.NOME"}});
  for (int i = 1; i <= rows; ++i) {
    b.BeginRow();
    b.SetInt(0, i);
    b.SetBytes(1, "NOME " + std::to_string(i) + " ÇÃ");
    b.EndRow();
  }
  return WriteXmlPacket(*b.Finish());
}

inline std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
            Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

inline std::string ErrorPageWith(const std::string& message) {
  return "<HTML><HEAD><TITLE>XIR.Net</TITLE></HEAD><BODY>"
         "<p align=center><strong><font face=Arial color=#990000 size=6>" +
         message + "</font></strong></p></BODY></HTML>";
}

}  // namespace carvina::datatest
