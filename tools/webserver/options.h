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
  std::string Host = "127.0.0.1";
  int Port = 8080;                       // 0: a free port of the system's choice
  std::map<std::string, std::string> Aliases;  // name -> database
  size_t MaxBody = 16u << 20;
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
};

// Raises EUsageError with a message fit for the user.
TServerOptions ParseServerOptions(const std::vector<std::string>& args);

extern const char* const kServerUsage;

}  // namespace carvina
