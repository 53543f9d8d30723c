// Shared by the backends, so that a failure reads the same on every
// platform: the messages of the transport errors and the address they name.
#pragma once

#include <string>

#include "platform/net/http_client.h"
#include "platform/sys/errors.h"

namespace carvina {

enum class TTransportFailure {
  BadAddress,  // the URL cannot be used
  Resolve,     // host name not found
  Connect,     // connection refused or unreachable
  Timeout,     // no connection or no reply in time
  Closed,      // the connection broke before the reply was complete
  Secure,      // TLS handshake or certificate
  TooLarge,    // the reply passed the request's MaxReplyBytes
  Other,
};

struct THttpEndpoint {
  std::string Host;  // without brackets for IPv6
  int Port = 0;
  bool Secure = false;
};

// Host, port (the scheme's default when none is written) and scheme of an
// http or https URL, read leniently: only for naming the address.
THttpEndpoint EndpointOf(const std::string& url);

// "host:port", brackets around an IPv6 host.
std::string HostPort(const std::string& host, int port);

// The detail of a time-out of the whole request (ms long).
std::string WholeTimeoutText(int ms);

// The error for a failure of this request. Failures to find or reach the
// proxy name the proxy; every other one names the server. detail (may be
// empty) is the backend's own description; it must never hold a password.
EIdException TransportError(TTransportFailure kind, const THttpRequest& request,
                            const std::string& detail);

}  // namespace carvina
