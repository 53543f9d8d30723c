// The HTTP backend on Windows: WinHTTP, one session per client while its
// proxy stays the same. Texts turn into UTF-16 here only; the body goes out
// as the bytes it is.
#ifdef _WIN32

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
#include <wincrypt.h>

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
  void reset(HINTERNET h) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }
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
    case WSAHOST_NOT_FOUND:
      return TTransportFailure::Resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return TTransportFailure::Connect;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return TTransportFailure::Timeout;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNRESET:
    case WSAECONNABORTED:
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

// Ours, for the failures the system may leave without a text (Wine's
// WinHTTP and sockets have none).
const char* OwnText(DWORD err) {
  switch (err) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return "o servidor recusou a conexão ou não está no ar";
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "o servidor não respondeu a tempo";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
      return "o nome não foi encontrado";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNABORTED:
      return "a conexão foi interrompida";
    case WSAECONNRESET:
      return "a conexão foi desfeita pelo outro lado";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "a resposta do servidor não é HTTP válido";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "o certificado do servidor não vem de uma autoridade confiável";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "o certificado do servidor é de outro nome";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "o certificado do servidor está vencido ou ainda não vale";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "o certificado do servidor foi revogado";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      return "não foi possível saber se o certificado do servidor foi revogado";
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "o certificado do servidor é inválido";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "a negociação da conexão segura falhou";
    default:
      return nullptr;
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
  if (text.empty() && OwnText(err)) text = OwnText(err);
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

// The limits of one request: the connect, each wait for bytes, the whole.
class TDeadline {
 public:
  explicit TDeadline(const THttpRequest& request)
      : start_(GetTickCount64()), read_(request.ReadTimeout), whole_(request.ReplyTimeout) {}
  // The longest wait for the next step: the read time-out, cut to what is
  // left of the whole request. 0 is no limit.
  DWORD NextWait() const {
    long long wait = read_ > 0 ? read_ : 0;
    if (whole_ > 0) {
      long long left = whole_ - Elapsed();
      if (left < 1) left = 1;
      if (wait == 0 || left < wait) wait = left;
    }
    return static_cast<DWORD>(wait);
  }
  bool WholeSpent() const { return whole_ > 0 && Elapsed() >= whole_; }
  int Whole() const { return whole_; }

 private:
  long long Elapsed() const { return static_cast<long long>(GetTickCount64() - start_); }
  ULONGLONG start_;
  int read_, whole_;
};

// Before each blocking call: its waits bounded by what is left. The reply's
// head has a time-out of its own, which WinHttpSetTimeouts leaves alone.
void BoundNextWait(HINTERNET req, const TDeadline& deadline) {
  DWORD wait = deadline.NextWait();
  for (DWORD option : {WINHTTP_OPTION_SEND_TIMEOUT, WINHTTP_OPTION_RECEIVE_TIMEOUT,
                       WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT})
    WinHttpSetOption(req, option, &wait, sizeof(wait));
}

// What WinHTTP finds wrong with a server's certificate comes through the
// status callback only; the call itself fails with a general error.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info && length >= sizeof(DWORD))
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
}

// The certificate's fault, from the callback's flags, as an error code.
DWORD CertificateError(DWORD flags, DWORD err) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return ERROR_WINHTTP_SECURE_INVALID_CA;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return ERROR_WINHTTP_SECURE_CERT_REV_FAILED;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return ERROR_WINHTTP_SECURE_INVALID_CERT;
  return err;
}

// Why the server's certificate was refused, when WinHTTP did not say (Wine
// computes it, then reports only a failed handshake): a request that sends
// nothing of the user's ("HEAD /", certificate errors ignored) fetches the
// certificate, and the system's SSL policy judges it by the server's name.
// err when that cannot be told.
DWORD DiagnoseCertificate(HINTERNET connection, const std::wstring& host, DWORD err) {
  THandle probe(WinHttpOpenRequest(connection, L"HEAD", L"/", nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!probe) return err;
  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  WinHttpSetOption(probe.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof(ignore));
  DWORD wait = 5000;
  WinHttpSetTimeouts(probe.get(), wait, wait, wait, wait);
  WinHttpSetOption(probe.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof(wait));
  WinHttpSendRequest(probe.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof(cert);
  if (!WinHttpQueryOption(probe.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
    return err;

  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof(chainPara);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  DWORD found = err;
  if (CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr, &chain)) {
    // The chain's own findings first (Wine's SSL policy passes an untrusted
    // root), then the policy's, which judges the name.
    const DWORD trust = chain->TrustStatus.dwErrorStatus;
    HTTPSPolicyCallbackData ssl{};
    ssl.cbStruct = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof(policyPara);
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
      found = ERROR_WINHTTP_SECURE_INVALID_CA;
    else if (trust & CERT_TRUST_IS_REVOKED)
      found = ERROR_WINHTTP_SECURE_CERT_REVOKED;
    else if (trust & CERT_TRUST_IS_NOT_TIME_VALID)
      found = ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    else if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status)) {
      switch (static_cast<HRESULT>(status.dwError)) {
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
        case TRUST_E_CERT_SIGNATURE:
          found = ERROR_WINHTTP_SECURE_INVALID_CA;
          break;
        case CERT_E_CN_NO_MATCH:
          found = ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
          break;
        case CERT_E_EXPIRED:
        case CERT_E_VALIDITYPERIODNESTING:
          found = ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
          break;
        case CRYPT_E_REVOKED:
          found = ERROR_WINHTTP_SECURE_CERT_REVOKED;
          break;
        case CERT_E_WRONG_USAGE:
          found = ERROR_WINHTTP_SECURE_INVALID_CERT;
          break;
        default:
          break;
      }
    }
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(cert);
  return found;
}

[[noreturn]] void RaiseFailure(const THttpRequest& request, const TDeadline& deadline, DWORD err) {
  if (deadline.WholeSpent() && FailureOf(err) == TTransportFailure::Timeout)
    throw TransportError(TTransportFailure::Timeout, request, WholeTimeoutText(deadline.Whole()));
  throw TransportError(FailureOf(err), request, SystemMessage(err));
}

// The status line and the whole body of an answered request; a body cut
// short of its announced length is a closed connection.
// quietSince: when the last bytes came (or the request began to go out).
THttpResponse ReadResponse(HINTERNET req, DWORD status, const THttpRequest& request,
                           const TDeadline& deadline, ULONGLONG quietSince) {
  THttpResponse response;
  response.StatusCode = static_cast<int>(status);
  std::string version = Utf16ToCp1252(QueryText(req, WINHTTP_QUERY_VERSION));
  std::string reason = Utf16ToCp1252(QueryText(req, WINHTTP_QUERY_STATUS_TEXT));
  response.StatusLine = (version.empty() ? std::string("HTTP/1.1") : version) + " " +
                        std::to_string(status);
  if (!reason.empty()) response.StatusLine += " " + reason;

  DWORD expected = 0;
  const bool sized = QueryNumber(req, WINHTTP_QUERY_CONTENT_LENGTH, expected);
  if (sized && request.MaxReplyBytes && expected > request.MaxReplyBytes)
    throw TransportError(TTransportFailure::TooLarge, request, "");
  if (sized) response.Body.reserve(expected);
  for (;;) {
    if (deadline.WholeSpent())
      throw TransportError(TTransportFailure::Timeout, request, WholeTimeoutText(deadline.Whole()));
    BoundNextWait(req, deadline);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available))
      RaiseFailure(request, deadline, GetLastError());
    // Wine's answer when the socket has failed (a head cut short before its
    // blank line gets this far, taken for whole): a time-out when nothing
    // came for as long as a wait may last.
    if (available == static_cast<DWORD>(-1)) {
      const DWORD wait = deadline.NextWait();
      const bool waited = GetTickCount64() - quietSince + 50 >= wait || deadline.WholeSpent();
      RaiseFailure(request, deadline, waited ? ERROR_WINHTTP_TIMEOUT : ERROR_WINHTTP_CONNECTION_ERROR);
    }
    if (available == 0) break;
    size_t old = response.Body.size();
    if (request.MaxReplyBytes && old + available > request.MaxReplyBytes)
      throw TransportError(TTransportFailure::TooLarge, request, "");
    response.Body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(req, &response.Body[old], available, &read))
      RaiseFailure(request, deadline, GetLastError());
    response.Body.resize(old + read);
    quietSince = GetTickCount64();
    if (read == 0) break;
  }
  if (sized && response.Body.size() < expected)
    throw TransportError(TTransportFailure::Closed, request, "");
  // WinHTTP ends a chunked reply whose last chunk never came as if it had
  // come, and a reply without a length ends where the connection does:
  // the caller is told, to judge by the data.
  response.EndSeen = sized && QueryText(req, WINHTTP_QUERY_TRANSFER_ENCODING).empty();
  return response;
}

class TWinHttpBackend : public THttpBackend {
 public:
  THttpResponse Send(const THttpRequest& request) override {
    const TTarget target = CrackTarget(request);
    const TDeadline deadline(request);

    // Only the proxy asked for, never the system's.
    const THttpProxyParams& proxy = request.Proxy;
    const bool viaProxy = !proxy.ProxyServer.empty();
    std::wstring proxyName;
    if (viaProxy)
      proxyName = Cp1252ToUtf16(HostPort(proxy.ProxyServer, ProxyPortInUse(proxy.ProxyPort)));
    // One session as long as the way to the server stays the same: WinHTTP
    // keeps its connections open there for the next statement.
    if (!session_ || proxyName != sessionProxy_) {
      session_.reset(WinHttpOpen(L"Carvina",
                                 viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                          : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 viaProxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
      sessionProxy_ = proxyName;
      if (!session_) RaiseLastError(request);
    }

    THandle connection(WinHttpConnect(session_.get(), target.host.c_str(), target.port, 0));
    if (!connection) RaiseLastError(request);

    std::wstring method = Cp1252ToUtf16(request.Method);
    DWORD flags = target.secure ? WINHTTP_FLAG_SECURE : 0;
    THandle req(WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) RaiseLastError(request);
    const DWORD connectWait = TimeoutOf(request.ConnectTimeout);
    WinHttpSetTimeouts(req.get(), connectWait, connectWait, deadline.NextWait(), deadline.NextWait());
    BoundNextWait(req.get(), deadline);

    DWORD certificateFlags = 0;
    if (target.secure) {
      DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&certificateFlags);
      WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
      WinHttpSetStatusCallback(req.get(), OnStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    }
    auto fail = [&](DWORD err) {
      if (FailureOf(err) == TTransportFailure::Secure) {
        err = CertificateError(certificateFlags, err);
        if (err == ERROR_WINHTTP_SECURE_FAILURE || err == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
          err = DiagnoseCertificate(connection.get(), target.host, err);
      }
      RaiseFailure(request, deadline, err);
    };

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
    ULONGLONG quietSince = 0;
    // A proxy that challenges the tunnel gets the credentials on the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Wine's WinHttpSendRequest already waits for the reply's head.
      quietSince = GetTickCount64();
      if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS
                                                         : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1L), body, bodySize,
                              bodySize, 0))
        fail(GetLastError());
      BoundNextWait(req.get(), deadline);
      if (!WinHttpReceiveResponse(req.get(), nullptr)) fail(GetLastError());
      if (!QueryNumber(req.get(), WINHTTP_QUERY_STATUS_CODE, status)) RaiseLastError(request);
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxyAuth || !tunnel) break;
      WinHttpSetCredentials(req.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                            proxyUser.c_str(), proxyPass.c_str(), nullptr);
    }

    return ReadResponse(req.get(), status, request, deadline, quietSince);
  }

 private:
  THandle session_;
  std::wstring sessionProxy_;
};

}  // namespace

std::unique_ptr<THttpBackend> CreateHttpBackend() { return std::make_unique<TWinHttpBackend>(); }

}  // namespace carvina

#endif  // _WIN32
