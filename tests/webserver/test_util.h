// Helpers shared by the web server tests.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace carvina::webtest {

// Inflates a whole zlib stream (RFC 1950) whose size is not known.
inline std::string Inflate(const std::string& in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("not a zlib stream");
    }
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

inline constexpr const char* kOpen = "<p align=center><strong><font face=Arial color=#990000 size=6>";
inline constexpr const char* kClose = "</font></strong></p>";

// The message between the markers, as the module cuts it out; empty when
// the text is no error page.
inline std::string PageMessage(const std::string& page) {
  if (page.find("<TITLE>XIR.Net</TITLE>") == std::string::npos) return {};
  size_t o = page.find(kOpen);
  if (o == std::string::npos) return {};
  o += std::string(kOpen).size();
  size_t c = page.find(kClose, o);
  return c == std::string::npos ? std::string() : page.substr(o, c - o);
}

inline bool IsErrorPage(const std::string& page) {
  return page.find("<TITLE>XIR.Net</TITLE>") != std::string::npos;
}

}  // namespace carvina::webtest
