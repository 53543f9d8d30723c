#include "platform/net/http_client.h"

#include <utility>

#include "platform/net/transport_error.h"
#include "platform/sys/convert.h"
#include "platform/sys/errors.h"

namespace carvina {

void THttpProxyParams::Clear() {
  ProxyServer.clear();
  ProxyPort = 0;
  BasicAuthentication = false;
  ProxyUsername.clear();
  ProxyPassword.clear();
}

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendEncodedValue(std::string& out, const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (IsAsciiAlnum(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

std::string EncodeFormBody(const std::vector<std::string>& nameValueLines) {
  std::string body;
  for (const std::string& line : nameValueLines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      body += line;
      body += '=';
    } else {
      body.append(line, 0, eq + 1);
      AppendEncodedValue(body, line.substr(eq + 1));
    }
    body += '&';
  }
  return body;
}

// ---------------------------------------------------------------------------
// Addresses and transport errors

THttpEndpoint EndpointOf(const std::string& url) {
  THttpEndpoint ep;
  std::string rest = url;
  size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    std::string scheme;
    for (size_t i = 0; i < sep; ++i) scheme += LowerAscii(rest[i]);
    ep.Secure = scheme == "https";
    rest = rest.substr(sep + 3);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);

  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    ep.Host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else {
    size_t colon = authority.rfind(':');
    ep.Host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  ep.Port = ep.Secure ? 443 : 80;
  if (!port.empty() && port.size() <= 5 &&
      port.find_first_not_of("0123456789") == std::string::npos)
    ep.Port = std::stoi(port);
  return ep;
}

std::string HostPort(const std::string& host, int port) {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

namespace {

// "4 MiB", "512 KiB" or "300 bytes": the largest unit that divides it.
std::string SizeText(size_t n) {
  if (n >= (size_t{1} << 20) && n % (size_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

std::string WholeTimeoutText(int ms) {
  return "a resposta não terminou em " + std::to_string((ms + 999) / 1000) + " s";
}

EIdException TransportError(TTransportFailure kind, const THttpRequest& request,
                            const std::string& detail) {
  const bool viaProxy = !request.Proxy.ProxyServer.empty();
  const THttpEndpoint server = EndpointOf(request.Url);
  const std::string serverAddr = HostPort(server.Host, server.Port);
  const std::string proxyAddr =
      HostPort(request.Proxy.ProxyServer, ProxyPortInUse(request.Proxy.ProxyPort));

  std::string msg;
  switch (kind) {
    case TTransportFailure::BadAddress:
      msg = "Endereço inválido: " + request.Url;
      break;
    case TTransportFailure::Resolve:
      msg = viaProxy ? "Não foi possível encontrar o proxy " + request.Proxy.ProxyServer
                     : "Não foi possível encontrar o servidor " + server.Host;
      break;
    case TTransportFailure::Connect:
      msg = viaProxy ? "Não foi possível conectar ao proxy " + proxyAddr
                     : "Não foi possível conectar a " + serverAddr;
      break;
    case TTransportFailure::Timeout:
      msg = "Tempo esgotado na comunicação com " + (viaProxy ? proxyAddr : serverAddr);
      break;
    case TTransportFailure::Closed:
      msg = "A conexão com " + (viaProxy ? proxyAddr : serverAddr) +
            " foi encerrada antes do fim da resposta";
      break;
    case TTransportFailure::Secure:
      msg = "Falha na conexão segura com " + serverAddr;
      break;
    case TTransportFailure::TooLarge:
      msg = "A resposta de " + serverAddr + " passa do limite de " + SizeText(request.MaxReplyBytes);
      break;
    case TTransportFailure::Other:
      msg = "Falha na comunicação com " + (viaProxy ? proxyAddr : serverAddr);
      break;
  }
  if (!detail.empty()) msg += ": " + detail;
  return EIdException(std::move(msg));
}

// ---------------------------------------------------------------------------
// TIdHTTP

TIdHTTP::TIdHTTP() : backend_(CreateHttpBackend()) {}

TIdHTTP::TIdHTTP(std::unique_ptr<THttpBackend> backend) : backend_(std::move(backend)) {}

TIdHTTP::~TIdHTTP() = default;

std::string TIdHTTP::DoPost(const std::string& url, const std::vector<std::string>& formLines) {
  THttpRequest request;
  request.Method = "POST";
  request.Url = url;
  request.ContentType = "application/x-www-form-urlencoded";
  request.Body = EncodeFormBody(formLines);
  request.Proxy = proxy_;
  request.ConnectTimeout = connectTimeout_;
  request.ReadTimeout = readTimeout_;
  request.ReplyTimeout = replyTimeout_;
  request.MaxReplyBytes = maxReplyBytes_;

  responseCode_ = 0;
  responseText_.clear();
  endSeen_ = true;
  last_ = request;
  last_.Body.clear();
  THttpResponse response = backend_->Send(request);
  responseCode_ = response.StatusCode;
  responseText_ = response.StatusLine;
  endSeen_ = response.EndSeen;
  if (response.StatusCode < 200 || response.StatusCode > 299) {
    std::string line = response.StatusLine;
    if (line.empty()) line = "HTTP/1.1 " + std::to_string(response.StatusCode);
    throw EIdHTTPProtocolException(std::move(line));
  }
  return std::move(response.Body);
}

EIdException TIdHTTP::IncompleteReplyError() const {
  return TransportError(TTransportFailure::Closed, last_, "");
}

std::string TIdHTTP::Post(const std::string& url, const std::vector<std::string>& formLines) {
  return DoPost(url, formLines);
}

void TIdHTTP::Post(const std::string& url, const std::vector<std::string>& formLines,
                   TMemoryStream& reply) {
  std::string body = DoPost(url, formLines);
  reply.Write(body);
}

}  // namespace carvina
