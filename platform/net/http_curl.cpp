// The HTTP backend on Linux: libcurl, one easy handle per client, reset
// before each request: it keeps its connections open for the next one, as
// WinHTTP's session does.
#ifndef _WIN32
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/net/http_client.h"
#include "platform/net/transport_error.h"

namespace carvina {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurlGlobal() {
  static CurlGlobal global;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The body as it comes, up to the request's limit: past it the transfer
// stops (a short count is libcurl's write error).
struct TBodySink {
  std::string* Body;
  size_t Limit;  // 0: none
  bool Overflow = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  TBodySink& sink = *static_cast<TBodySink*>(user);
  const size_t n = size * count;
  if (sink.Limit && sink.Body->size() + n > sink.Limit) {
    sink.Overflow = true;
    return 0;
  }
  sink.Body->append(data, n);
  return n;
}

// Keeps the last status line seen: an interim "100 Continue" is followed by
// the final one.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  if (line.compare(0, 5, "HTTP/") == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    *static_cast<std::string*>(user) = line;
  }
  return size * count;
}

TTransportFailure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TTransportFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TTransportFailure::Resolve;
    case CURLE_COULDNT_CONNECT:
      return TTransportFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TTransportFailure::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return TTransportFailure::Closed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return TTransportFailure::Secure;
    default:
      return TTransportFailure::Other;
  }
}

class TCurlBackend : public THttpBackend {
 public:
  THttpResponse Send(const THttpRequest& request) override {
    EnsureCurlGlobal();
    if (easy_)
      curl_easy_reset(easy_.get());
    else
      easy_.reset(curl_easy_init());
    if (!easy_) throw TransportError(TTransportFailure::Other, request, "libcurl não iniciou");
    CURL* h = easy_.get();

    THttpResponse response;
    char errbuf[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
    // The address goes out as written: no dot segments resolved.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

    if (request.Method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    }

    // No "Expect: 100-continue": the body goes out with the headers.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (!request.ContentType.empty())
      headers = curl_slist_append(headers, ("Content-Type: " + request.ContentType).c_str());
    std::unique_ptr<curl_slist, SlistDeleter> headerList(headers);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (request.ConnectTimeout > 0)
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.ConnectTimeout));
    if (request.ReadTimeout > 0) {
      // Fails when not a byte arrives for that long (curl counts seconds).
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>((request.ReadTimeout + 999) / 1000));
    }
    if (request.ReplyTimeout > 0)
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.ReplyTimeout));
    if (request.MaxReplyBytes)
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxReplyBytes));

    // Only the proxy asked for, never one from the environment.
    const THttpProxyParams& proxy = request.Proxy;
    std::string proxyAddress;
    if (!proxy.ProxyServer.empty()) {
      proxyAddress = "http://" + HostPort(proxy.ProxyServer, ProxyPortInUse(proxy.ProxyPort));
      curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      if (proxy.BasicAuthentication) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.ProxyUsername.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.ProxyPassword.c_str());
      }
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    TBodySink sink{&response.Body, request.MaxReplyBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.StatusLine);

    const auto started = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(h);
    if (sink.Overflow || rc == CURLE_FILESIZE_EXCEEDED)
      throw TransportError(TTransportFailure::TooLarge, request, "");
    if (rc == CURLE_OPERATION_TIMEDOUT && request.ReplyTimeout > 0) {
      // The whole request's limit, not a quiet connection: said so.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      if (spent.count() + 100 >= request.ReplyTimeout)
        throw TransportError(TTransportFailure::Timeout, request, WholeTimeoutText(request.ReplyTimeout));
    }
    if (rc != CURLE_OK) {
      std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
      throw TransportError(FailureOf(rc), request, detail);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.StatusCode = static_cast<int>(status);
    return response;
  }

 private:
  std::unique_ptr<CURL, EasyDeleter> easy_;
};

}  // namespace

std::unique_ptr<THttpBackend> CreateHttpBackend() { return std::make_unique<TCurlBackend>(); }

}  // namespace carvina

#endif  // !_WIN32
