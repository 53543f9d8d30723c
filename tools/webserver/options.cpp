#include "tools/webserver/options.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace carvina {

const char* const kServerVersion = "xir-webserver 1.1";

const char* const kServerUsage =
    "usage: xir-webserver [--listen HOST:PORT] [--alias NAME=DATABASE ...]\n"
    "                     [OPTION VALUE ...]\n"
    "       xir-webserver --help | --version   (--help: every option and its default)\n";

const char* const kServerHelp =
    "usage: xir-webserver [--listen HOST:PORT] [--alias NAME=DATABASE ...]\n"
    "                     [OPTION VALUE ...]\n"
    "\n"
    "The host system's web server for the module's multi-tier mode: it runs the\n"
    "statements posted to /PROGRAM/sql and checks logins posted to\n"
    "/PROGRAM/login (PROGRAM ixirwebserver.dll or xirwebserver.exe, below any\n"
    "base path) on Firebird databases, with the credentials of each request.\n"
    "GET /health answers \"ok\" without touching a database; GET /stats shows\n"
    "the attachment pool. Every other path is 404.\n"
    "\n"
    "Each option takes its value as the next argument or after \"=\".\n"
    "\n"
    "Where it listens, what it serves:\n"
    "  --listen HOST:PORT        address and port to listen on; [ADDR]:PORT for IPv6,\n"
    "                            port 0 for a free one (default 127.0.0.1:8080)\n"
    "  --alias NAME=DATABASE     serve the database HOST:PATH under NAME; with any\n"
    "                            alias given, only the named databases serve\n"
    "                            (default: none, any database on a Firebird server)\n"
    "  --packet-format xml|binary  form of the SELECT replies (default xml)\n"
    "  --compression-level 0-9   zlib level of compressed replies (default 1)\n"
    "  --tls-cert FILE           serve https with this PEM certificate (chain);\n"
    "                            needs --tls-key (default: plain http)\n"
    "  --tls-key FILE            the certificate's PEM private key\n"
    "  --public-stats            /stats for any client (default: loopback ones only)\n"
    "  --quiet                   no request log on standard error\n"
    "\n"
    "Requests:\n"
    "  --max-body BYTES          largest request body; a larger one gets 400\n"
    "                            (default 1048576: a city report of 6 900 cities)\n"
    "  --body-memory BYTES       request bodies held at once over all connections, a\n"
    "                            quarter of it from one client address; past it a\n"
    "                            request gets 503 (default 67108864)\n"
    "  --request-seconds N       the request's head and body must arrive within N s\n"
    "                            (default 20)\n"
    "  --per-address N           connections at once from one client address\n"
    "                            (default 128)\n"
    "  --max-connections N       connections at once in all; the last eighth only\n"
    "                            for addresses holding fewer than 4 (default 1024)\n"
    "\n"
    "Statements and replies:\n"
    "  --threads N               workers running statements (default 32)\n"
    "  --statement-timeout N     a statement running longer than N s is cancelled\n"
    "                            (default 60)\n"
    "  --lock-timeout N          a write waits N s for a row lock (default 10)\n"
    "  --max-reply BYTES         largest data packet of a reply (default 268435456)\n"
    "  --reply-memory BYTES      whole replies held for their clients at once; a\n"
    "                            reply past it gets the error page at once\n"
    "                            (default 536870912)\n"
    "  --reply-stall-seconds N   a streamed reply whose client takes nothing for N s\n"
    "                            is cut and its statement ended (default 20)\n"
    "  --blob-readers N          further attachments at once, over all statements,\n"
    "                            that read blobs beside a fetch (default 16)\n"
    "\n"
    "What one statement and one client may take:\n"
    "  --max-statement-bytes BYTES  longest statement text (default 1048576)\n"
    "  --max-statement-terms N   AND, OR and arithmetic operators in one statement\n"
    "                            (default 5000)\n"
    "  --max-statement-depth N   parentheses nested in one statement (default 200)\n"
    "                            Statements past these are refused unsent, with the\n"
    "                            limit on the error page: longer chains crash a\n"
    "                            Firebird 3 server\n"
    "  --db-host HOST            a host whose databases may be opened; repeat for\n"
    "                            more (default: loopback only; --alias targets are\n"
    "                            always allowed)\n"
    "  --connect-timeout N       an attach gives up after N s without an answer\n"
    "                            (default 5)\n"
    "  --work-per-address N      requests at work at once for one client address\n"
    "                            (default 8)\n"
    "  --work-per-user N         requests at work at once for one user name\n"
    "                            (default 8)\n"
    "  --reserve-workers N       workers kept for addresses that have none at work,\n"
    "                            half of them for addresses served in the last ten\n"
    "                            minutes (default a quarter of --threads)\n"
    "\n"
    "Attachments:\n"
    "  --attach-per-address N    attaches in flight from one client address, 1 for a\n"
    "                            minute after a refused login (default 4)\n"
    "  --pool-per-key N          pooled attachments per database and user\n"
    "                            (default 16)\n"
    "  --pool-total N            pooled attachments in all (default 64)\n"
    "  --pool-wait-seconds N     longest wait for a free attachment (default 30)\n"
    "  --pool-max-age-seconds N  no attachment is reused past this age (default 60)\n"
    "  --idle-seconds N          idle attachments close after N s (default 60)\n"
    "\n"
    "  --help                    this text\n"
    "  --version                 the program's version\n"
    "\n"
    "The request log goes to standard error, one line per request, with local\n"
    "time and its UTC offset; it never holds a password. SIGTERM and SIGINT stop\n"
    "the server (requests under way are cancelled); SIGHUP is ignored.\n";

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

// HOST:PORT, or [ADDRESS]:PORT for an IPv6 address.
void ParseListen(const std::string& v, TServerOptions& o) {
  std::string host, port;
  if (!v.empty() && v[0] == '[') {
    const size_t close = v.find(']');
    if (close == std::string::npos || close == 1 || close + 1 >= v.size() || v[close + 1] != ':')
      throw EUsageError("--listen wants [ADDRESS]:PORT for an IPv6 address: " + v);
    host = v.substr(1, close - 1);
    port = v.substr(close + 2);
  } else {
    const size_t colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0) throw EUsageError("--listen wants HOST:PORT: " + v);
    host = v.substr(0, colon);
    // A bare IPv6 address is ambiguous: which colon starts the port?
    if (host.find(':') != std::string::npos)
      throw EUsageError("--listen wants an IPv6 address in brackets, [ADDRESS]:PORT: " + v);
    port = v.substr(colon + 1);
  }
  o.Host = host;
  o.Port = static_cast<int>(ParseNumber("--listen", port, 0, 65535));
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
    std::string a = args[i];
    // --name=value as well as --name value.
    std::string inlineValue;
    bool hasInline = false;
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a.resize(eq);
        hasInline = true;
      }
    }
    auto value = [&]() -> const std::string& {
      if (hasInline) {
        hasInline = false;
        return inlineValue;
      }
      if (i + 1 >= args.size()) throw EUsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--listen") {
      ParseListen(value(), o);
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
    } else if (a == "--body-memory") {
      o.BodyMemory = static_cast<size_t>(ParseNumber(a, value(), 1, 1ll << 40));
    } else if (a == "--reply-memory") {
      o.ReplyMemory = static_cast<size_t>(ParseNumber(a, value(), 1, 1ll << 40));
    } else if (a == "--public-stats") {
      o.PublicStats = true;
    } else if (a == "--max-statement-bytes") {
      o.MaxStatementBytes = static_cast<size_t>(ParseNumber(a, value(), 1, 1ll << 30));
    } else if (a == "--max-statement-terms") {
      o.MaxStatementTerms = static_cast<int>(ParseNumber(a, value(), 1, 1 << 30));
    } else if (a == "--max-statement-depth") {
      o.MaxStatementDepth = static_cast<int>(ParseNumber(a, value(), 1, 1 << 30));
    } else if (a == "--connect-timeout") {
      o.ConnectSeconds = static_cast<int>(ParseNumber(a, value(), 1, 3600));
    } else if (a == "--db-host") {
      const std::string& v = value();
      if (v.empty()) throw EUsageError("--db-host wants a host name or address");
      o.DatabaseHosts.push_back(v);
    } else if (a == "--work-per-address") {
      o.WorkPerAddress = static_cast<int>(ParseNumber(a, value(), 1, 1024));
    } else if (a == "--work-per-user") {
      o.WorkPerUser = static_cast<int>(ParseNumber(a, value(), 1, 1024));
    } else if (a == "--reserve-workers") {
      o.ReserveWorkers = static_cast<int>(ParseNumber(a, value(), 0, 1023));
    } else if (a == "--tls-cert") {
      o.TlsCertPem = ReadPem(a, value());
    } else if (a == "--tls-key") {
      o.TlsKeyPem = ReadPem(a, value());
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else {
      throw EUsageError("unknown option: " + a);
    }
    // A value after "=" that the option did not take: a flag's.
    if (hasInline) throw EUsageError(a + " takes no value");
  }
  if (o.PoolPerKey > o.PoolTotal) o.PoolPerKey = o.PoolTotal;
  if (o.ReserveWorkers < 0) o.ReserveWorkers = o.Threads / 4;
  // At least one worker is for anyone.
  if (o.ReserveWorkers >= o.Threads) o.ReserveWorkers = o.Threads - 1;
  if (o.TlsCertPem.empty() != o.TlsKeyPem.empty())
    throw EUsageError("--tls-cert and --tls-key go together");
  return o;
}

}  // namespace carvina
