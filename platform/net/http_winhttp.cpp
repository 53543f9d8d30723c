// The HTTP backend on Windows: WinHTTP, one session per request. Texts turn
// into UTF-16 here only; the body goes out as the bytes it is.
#ifdef _WIN32

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/net/transport_error.h"
#include "platform/sys/base64.h"
#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"

namespace carvina {

namespace {

class THandle {
 public:
  explicit THandle(HINTERNET h = nullptr) : h_(h) {}
  ~THandle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

TTransportFailure FailureOf(DWORD err) {
  switch (err) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return TTransportFailure::BadAddress;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return TTransportFailure::Resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return TTransportFailure::Connect;
    case ERROR_WINHTTP_TIMEOUT:
      return TTransportFailure::Timeout;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return TTransportFailure::Closed;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return TTransportFailure::Secure;
    default:
      return TTransportFailure::Other;
  }
}

std::string SystemMessage(DWORD err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), err, 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = Utf16ToCp1252(std::wstring(buf, n));
  if (buf) LocalFree(buf);
  text.resize(TrimRightView(text).size());
  if (!text.empty()) text += " ";
  return text + "(código " + std::to_string(err) + ")";
}

[[noreturn]] void RaiseLastError(const THttpRequest& request) {
  DWORD err = GetLastError();
  throw TransportError(FailureOf(err), request, SystemMessage(err));
}

DWORD TimeoutOf(int ms) { return ms > 0 ? static_cast<DWORD>(ms) : 0; }

std::wstring QueryText(HINTERNET req, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::wstring();
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(req, info, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::wstring();
  return std::wstring(buf.data(), size / sizeof(wchar_t));
}

bool QueryNumber(HINTERNET req, DWORD info, DWORD& value) {
  DWORD size = sizeof(value);
  return WinHttpQueryHeaders(req, info | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &value, &size, WINHTTP_NO_HEADER_INDEX) != FALSE;
}

// Where a request goes: the parts of its address WinHTTP needs.
struct TTarget {
  std::wstring host;
  std::wstring path;  // with the query, "/" at least
  INTERNET_PORT port = 0;
  bool secure = false;
};

TTarget CrackTarget(const THttpRequest& request) {
  std::wstring url = Cp1252ToUtf16(request.Url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    throw TransportError(TTransportFailure::BadAddress, request, "");
  TTarget t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return t;
}

// The status line and the whole body of an answered request; a body cut
// short of its announced length is a closed connection.
THttpResponse ReadResponse(HINTERNET req, DWORD status, const THttpRequest& request) {
  THttpResponse response;
  response.StatusCode = static_cast<int>(status);
  std::string version = Utf16ToCp1252(QueryText(req, WINHTTP_QUERY_VERSION));
  std::string reason = Utf16ToCp1252(QueryText(req, WINHTTP_QUERY_STATUS_TEXT));
  response.StatusLine = (version.empty() ? std::string("HTTP/1.1") : version) + " " +
                        std::to_string(status);
  if (!reason.empty()) response.StatusLine += " " + reason;

  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available)) RaiseLastError(request);
    if (available == 0) break;
    size_t old = response.Body.size();
    response.Body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(req, &response.Body[old], available, &read))
      RaiseLastError(request);
    response.Body.resize(old + read);
    if (read == 0) break;
  }
  DWORD expected = 0;
  if (QueryNumber(req, WINHTTP_QUERY_CONTENT_LENGTH, expected) &&
      response.Body.size() < expected)
    throw TransportError(TTransportFailure::Closed, request, "");
  return response;
}

class TWinHttpBackend : public THttpBackend {
 public:
  THttpResponse Send(const THttpRequest& request) override {
    const TTarget target = CrackTarget(request);

    // Only the proxy asked for, never the system's.
    const THttpProxyParams& proxy = request.Proxy;
    const bool viaProxy = !proxy.ProxyServer.empty();
    std::wstring proxyName;
    if (viaProxy)
      proxyName = Cp1252ToUtf16(HostPort(proxy.ProxyServer, ProxyPortInUse(proxy.ProxyPort)));
    THandle session(WinHttpOpen(L"Carvina",
                                viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                         : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                viaProxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) RaiseLastError(request);
    WinHttpSetTimeouts(session.get(), TimeoutOf(request.ConnectTimeout),
                       TimeoutOf(request.ConnectTimeout), TimeoutOf(request.ReadTimeout),
                       TimeoutOf(request.ReadTimeout));

    THandle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection) RaiseLastError(request);

    std::wstring method = Cp1252ToUtf16(request.Method);
    DWORD flags = target.secure ? WINHTTP_FLAG_SECURE : 0;
    THandle req(WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) RaiseLastError(request);

    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));

    // Plain http through a proxy: the credentials go with the first request,
    // as the 1252 bytes they are. Through a tunnel (https) a header of ours
    // would reach the server, so WinHTTP answers the proxy's challenge.
    const bool proxyAuth = viaProxy && proxy.BasicAuthentication;
    const bool tunnel = target.secure;
    std::wstring headers;
    std::wstring proxyUser, proxyPass;
    if (proxyAuth && !tunnel) {
      headers += L"Proxy-Authorization: Basic " +
                 Cp1252ToUtf16(Base64Encode(proxy.ProxyUsername + ":" + proxy.ProxyPassword)) + L"\r\n";
    } else if (proxyAuth) {
      proxyUser = Cp1252ToUtf16(proxy.ProxyUsername);
      proxyPass = Cp1252ToUtf16(proxy.ProxyPassword);
      WinHttpSetCredentials(req.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                            proxyUser.c_str(), proxyPass.c_str(), nullptr);
    }

    if (!request.ContentType.empty())
      headers += L"Content-Type: " + Cp1252ToUtf16(request.ContentType) + L"\r\n";
    DWORD bodySize = static_cast<DWORD>(request.Body.size());
    LPVOID body = bodySize ? const_cast<char*>(request.Body.data()) : WINHTTP_NO_REQUEST_DATA;

    DWORD status = 0;
    // A proxy that challenges the tunnel gets the credentials on the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS
                                                         : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L), body, bodySize,
                              bodySize, 0))
        RaiseLastError(request);
      if (!WinHttpReceiveResponse(req.get(), nullptr)) RaiseLastError(request);
      if (!QueryNumber(req.get(), WINHTTP_QUERY_STATUS_CODE, status)) RaiseLastError(request);
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxyAuth || !tunnel) break;
      WinHttpSetCredentials(req.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                            proxyUser.c_str(), proxyPass.c_str(), nullptr);
    }

    return ReadResponse(req.get(), status, request);
  }
};

}  // namespace

std::unique_ptr<THttpBackend> CreateHttpBackend() { return std::make_unique<TWinHttpBackend>(); }

}  // namespace carvina

#endif  // _WIN32
