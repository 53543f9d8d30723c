#include "tools/webserver/options.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace carvina {

const char* const kServerUsage =
    "usage: xir-webserver --listen HOST:PORT [--alias NAME=DATABASE ...]\n"
    "                     [--max-body BYTES] [--threads N] [--idle-seconds N]\n"
    "                     [--pool-per-key N] [--pool-total N] [--pool-wait-seconds N]\n"
    "                     [--pool-max-age-seconds N] [--request-seconds N]\n"
    "                     [--per-address N] [--max-connections N] [--attach-per-address N]\n"
    "                     [--statement-timeout SECONDS] [--lock-timeout SECONDS]\n"
    "                     [--reply-stall-seconds SECONDS]\n"
    "                     [--max-reply BYTES] [--blob-readers N] [--compression-level 0-9]\n"
    "                     [--packet-format xml|binary] [--quiet]\n"
    "                     [--tls-cert FILE --tls-key FILE]\n";

namespace {

long long ParseNumber(const std::string& option, const std::string& text, long long min,
                      long long max) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
    throw EUsageError(option + ": not a number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ": " + text);
  return v;
}

// A PEM file's text; certificates and keys are a few KB.
std::string ReadPem(const std::string& option, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  std::string pem = text.str();
  if (!in || pem.empty() || pem.size() > (1u << 20))
    throw EUsageError(option + ": cannot read a PEM file: " + path);
  return pem;
}

}  // namespace

TServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  TServerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw EUsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--listen") {
      const std::string& v = value();
      size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0)
        throw EUsageError("--listen wants HOST:PORT: " + v);
      o.Host = v.substr(0, colon);
      o.Port = static_cast<int>(ParseNumber(a, v.substr(colon + 1), 0, 65535));
    } else if (a == "--alias") {
      const std::string& v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
        throw EUsageError("--alias wants NAME=DATABASE: " + v);
      o.Aliases[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--max-body") {
      o.MaxBody = static_cast<size_t>(ParseNumber(a, value(), 1, 1ll << 40));
    } else if (a == "--threads") {
      o.Threads = static_cast<int>(ParseNumber(a, value(), 1, 1024));
    } else if (a == "--idle-seconds") {
      o.IdleSeconds = static_cast<int>(ParseNumber(a, value(), 0, 86400));
    } else if (a == "--pool-per-key") {
      o.PoolPerKey = static_cast<int>(ParseNumber(a, value(), 1, 1024));
    } else if (a == "--pool-total") {
      o.PoolTotal = static_cast<int>(ParseNumber(a, value(), 1, 4096));
    } else if (a == "--pool-wait-seconds") {
      o.PoolWaitSeconds = static_cast<int>(ParseNumber(a, value(), 0, 3600));
    } else if (a == "--pool-max-age-seconds") {
      o.PoolMaxAgeSeconds = static_cast<int>(ParseNumber(a, value(), 1, 86400));
    } else if (a == "--request-seconds") {
      o.RequestSeconds = static_cast<int>(ParseNumber(a, value(), 1, 3600));
    } else if (a == "--per-address") {
      o.PerAddress = static_cast<int>(ParseNumber(a, value(), 1, 65536));
    } else if (a == "--max-connections") {
      o.MaxConnections = static_cast<int>(ParseNumber(a, value(), 1, 65536));
    } else if (a == "--attach-per-address") {
      o.AttachPerAddress = static_cast<int>(ParseNumber(a, value(), 1, 1024));
    } else if (a == "--statement-timeout") {
      o.StatementSeconds = static_cast<int>(ParseNumber(a, value(), 1, 86400));
    } else if (a == "--reply-stall-seconds") {
      o.StallSeconds = static_cast<int>(ParseNumber(a, value(), 1, 3600));
    } else if (a == "--lock-timeout") {
      o.LockSeconds = static_cast<int>(ParseNumber(a, value(), 1, 3600));
    } else if (a == "--max-reply") {
      o.MaxReply = static_cast<size_t>(ParseNumber(a, value(), 1, 1ll << 40));
    } else if (a == "--blob-readers") {
      o.BlobReaders = static_cast<int>(ParseNumber(a, value(), 0, 1024));
    } else if (a == "--compression-level") {
      o.CompressionLevel = static_cast<int>(ParseNumber(a, value(), 0, 9));
    } else if (a == "--packet-format") {
      const std::string& v = value();
      if (v == "xml") o.PacketFormat = dfXML;
      else if (v == "binary") o.PacketFormat = dfBinary;
      else throw EUsageError("--packet-format wants xml or binary: " + v);
    } else if (a == "--tls-cert") {
      o.TlsCertPem = ReadPem(a, value());
    } else if (a == "--tls-key") {
      o.TlsKeyPem = ReadPem(a, value());
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else {
      throw EUsageError("unknown option: " + a);
    }
  }
  if (o.PoolPerKey > o.PoolTotal) o.PoolPerKey = o.PoolTotal;
  if (o.TlsCertPem.empty() != o.TlsKeyPem.empty())
    throw EUsageError("--tls-cert and --tls-key go together");
  return o;
}

}  // namespace carvina
