// The command line of xir-webserver.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/db/packet.h"
#include "platform/sys/errors.h"

namespace carvina {

CARVINA_ERROR_CLASS(EUsageError, ECarvina)

struct TServerOptions {
  std::string Host = "127.0.0.1";        // without --listen: loopback only, port 8080
  int Port = 8080;                       // 0: a free port of the system's choice
  std::map<std::string, std::string> Aliases;  // name -> database
  // The module's largest body is the city report's statement: about 75
  // bytes per listed city, 152 with 30 accented letters in every name, so
  // 1 MiB takes 6 900 cities of the longest names.
  size_t MaxBody = 1u << 20;
  size_t BodyMemory = 64u << 20;         // bytes of request bodies held at once, over the server
  size_t ReplyMemory = 512u << 20;       // bytes of whole replies held for their clients at once
  bool PublicStats = false;              // /stats for any client, not loopback ones only
  int Threads = 32;                      // a refused login can hold one for seconds
  int IdleSeconds = 60;                  // idle attachments close after this
  int PoolPerKey = 16;
  int PoolTotal = 64;
  int PoolWaitSeconds = 30;              // longest wait for a free attachment
  int PoolMaxAgeSeconds = 60;            // no attachment is reused past this age, so that
                                         // a revoked user or password stops working
  int RequestSeconds = 20;               // the whole request head and body must arrive by then
  int PerAddress = 128;                  // connections at once from one client address
  int MaxConnections = 1024;
  int AttachPerAddress = 4;              // attaches in flight from one client address (1
                                         // while it has a refused login within a minute)
  int StatementSeconds = 60;             // a statement running longer is cancelled
  int StallSeconds = 20;                 // a reply whose client takes none of its bytes this
                                         // long is cut and its statement ended
  int LockSeconds = 10;                  // a write waits this long for a row lock
  size_t MaxReply = 256u << 20;          // bytes of a reply's data packet
  int BlobReaders = 16;                  // further attachments at once, over all statements,
                                         // that read blob contents beside a fetch
  int CompressionLevel = 1;              // zlib's; 1 deflates three times faster than 6 for
                                         // a third more bytes, which a LAN carries sooner
  bool Quiet = false;                    // no request log
  std::string TlsCertPem, TlsKeyPem;     // https when both are set (--tls-cert, --tls-key)
  TDataPacketFormat PacketFormat = dfXML;  // how SELECT replies are written

  // What one statement and one client may take of the database server and
  // of the workers (the block of options after --packet-format).
  // A Firebird 3 server parses chains of AND, OR and arithmetic operators
  // and nested parentheses by recursion, and about 21 000 of either kill
  // it (bench/fb_boolean_limit.sh): refused well before that. The module's
  // largest statement, the city report of 2000 cities, holds 3 999.
  size_t MaxStatementBytes = 1u << 20;
  int MaxStatementTerms = 5000;
  int MaxStatementDepth = 200;           // parentheses within parentheses
  int ConnectSeconds = 5;                // an attach that gets no answer from its server
  // Hosts whose databases may be opened, as the client names them; none
  // given: loopback only. Databases named by --alias are opened wherever
  // they are.
  std::vector<std::string> DatabaseHosts;
  int WorkPerAddress = 8;                // requests at work at once from one address
  int WorkPerUser = 8;                   // and for one user name
  int ReserveWorkers = -1;               // kept for addresses that have none at work;
                                         // -1: a quarter of --threads
};

// Raises EUsageError with a message fit for the user. Each option takes
// its value as the next argument or after "=" (--listen=HOST:PORT).
TServerOptions ParseServerOptions(const std::vector<std::string>& args);

// The command line in brief, for a usage error.
extern const char* const kServerUsage;
// --help: every option with its meaning and default.
extern const char* const kServerHelp;
extern const char* const kServerVersion;

}  // namespace carvina
