// The HTTP client: form posts of name=value lines to an address, optionally
// through an HTTP proxy with basic authentication. The request itself goes
// through a backend chosen per platform (libcurl on Linux, WinHTTP on
// Windows); nothing here knows which one it got.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/errors.h"
#include "platform/sys/stream.h"

namespace carvina {

// Where the requests go when a proxy is wanted. An empty ProxyServer means
// straight to the server.
struct THttpProxyParams {
  // Back to no proxy and no credentials.
  void Clear();

  std::string ProxyServer;
  int ProxyPort = 0;
  bool BasicAuthentication = false;
  std::string ProxyUsername;
  std::string ProxyPassword;
};

// The port a proxy is reached on: ProxyPort when it is a port (1 to 65535),
// otherwise HTTP's own port, 80, in both backends alike (libcurl on its own
// would take 1080, WinHTTP 80).
inline constexpr int kDefaultProxyPort = 80;
inline int ProxyPortInUse(int proxyPort) {
  return proxyPort >= 1 && proxyPort <= 65535 ? proxyPort : kDefaultProxyPort;
}

// One request as the backend sends it. Url, Body and the proxy texts are
// Windows-1252 bytes, sent as they are.
struct THttpRequest {
  std::string Method = "POST";
  std::string Url;
  std::string ContentType;
  std::string Body;
  THttpProxyParams Proxy;
  int ConnectTimeout = 0;  // milliseconds; 0 or less: no limit
  int ReadTimeout = 0;     // milliseconds; 0 or less: no limit
  int ReplyTimeout = 0;    // milliseconds for the whole request; 0 or less: no limit
  size_t MaxReplyBytes = 0;  // 0: no limit
};

struct THttpResponse {
  int StatusCode = 0;
  std::string StatusLine;  // "HTTP/1.1 404 Not Found"
  std::string Body;        // raw bytes
  // False when the backend could not tell that the reply came whole (WinHTTP
  // says nothing of a chunked reply cut before its last chunk): the caller
  // must judge by the data.
  bool EndSeen = true;
};

// Sends one request and returns whatever status came back; redirects are
// never followed. A transport failure raises EIdException naming the
// address; a status outside 200-299 is not an error at this level.
class THttpBackend {
 public:
  virtual ~THttpBackend() = default;
  virtual THttpResponse Send(const THttpRequest& request) = 0;
};

// Defined once per platform.
std::unique_ptr<THttpBackend> CreateHttpBackend();

// The body of a form post: each line "name=value" split at its first "="
// (a line without one is a name with an empty value); the value encoded
// byte by byte, a blank as "+", ASCII letters and digits as they are, any
// other byte as "%XX" in upper-case hex; the name as it is. Lines joined by
// "&", with one more "&" after the last.
std::string EncodeFormBody(const std::vector<std::string>& nameValueLines);

class TIdHTTP {
 public:
  // The HTTP client's defaults: no proxy, a connect time-out of 30 s, a
  // read time-out of 120 s (the longest wait for the next bytes, while the
  // request goes out as while the reply comes in) and 10 minutes for the
  // whole request, so that neither a dead server nor one that trickles can
  // hang the window for good. A reply may not grow past 512 MiB (128 MiB
  // in the 32-bit module, which shares its host's address space): far
  // above any real packet, far below what would exhaust the memory.
  static constexpr int DefaultConnectTimeout = 30000;
  static constexpr int DefaultReadTimeout = 120000;
  static constexpr int DefaultReplyTimeout = 600000;
#ifdef _WIN32
  static constexpr size_t DefaultMaxReplyBytes = size_t{128} << 20;
#else
  static constexpr size_t DefaultMaxReplyBytes = size_t{512} << 20;
#endif

  TIdHTTP();
  explicit TIdHTTP(std::unique_ptr<THttpBackend> backend);
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  THttpProxyParams& ProxyParams() { return proxy_; }
  const THttpProxyParams& ProxyParams() const { return proxy_; }

  // Milliseconds; 0 or less waits without limit.
  int ConnectTimeout() const { return connectTimeout_; }
  void SetConnectTimeout(int ms) { connectTimeout_ = ms; }
  int ReadTimeout() const { return readTimeout_; }
  void SetReadTimeout(int ms) { readTimeout_ = ms; }
  // The whole request, from the connect to the reply's last byte.
  int ReplyTimeout() const { return replyTimeout_; }
  void SetReplyTimeout(int ms) { replyTimeout_ = ms; }
  // Bytes of a reply body; 0 takes any size.
  size_t MaxReplyBytes() const { return maxReplyBytes_; }
  void SetMaxReplyBytes(size_t n) { maxReplyBytes_ = n; }

  // Form-posts the lines (see EncodeFormBody) as
  // application/x-www-form-urlencoded and returns the reply body. Blocks
  // until the reply is complete. Raises EIdHTTPProtocolException with the
  // status line when the status is outside 200-299, EIdException when the
  // server cannot be reached or the connection breaks.
  std::string Post(const std::string& url, const std::vector<std::string>& formLines);
  // The same, the reply body written into the stream at its position.
  void Post(const std::string& url, const std::vector<std::string>& formLines,
            TMemoryStream& reply);

  // The status of the last reply (0 before any, or after a transport
  // failure) and its status line.
  int ResponseCode() const { return responseCode_; }
  const std::string& ResponseText() const { return responseText_; }

  // Whether the last reply is known to have come whole; when it is not, a
  // reply whose data ends early is one cut short: IncompleteReplyError is
  // the error for it, as a backend that sees the cut raises it.
  bool ReplyEndSeen() const { return endSeen_; }
  EIdException IncompleteReplyError() const;

 private:
  std::string DoPost(const std::string& url, const std::vector<std::string>& formLines);

  std::unique_ptr<THttpBackend> backend_;
  THttpProxyParams proxy_;
  int connectTimeout_ = DefaultConnectTimeout;
  int readTimeout_ = DefaultReadTimeout;
  int replyTimeout_ = DefaultReplyTimeout;
  size_t maxReplyBytes_ = DefaultMaxReplyBytes;
  int responseCode_ = 0;
  std::string responseText_;
  bool endSeen_ = true;
  THttpRequest last_;  // its address and proxy, for IncompleteReplyError
};

}  // namespace carvina
