// Attachments over the Firebird client: one TIBDatabase with its own
// transaction per attachment, WIN1252 on the wire, always through the
// client's remote provider (a Firebird server checks every login).
#pragma once

#include "tools/webserver/pool.h"

namespace carvina {

class TIBAttachmentFactory : public TAttachmentFactory {
 public:
  // Seconds a write statement waits for a row lock before it fails, and an
  // attach for its server's answer.
  explicit TIBAttachmentFactory(int lockSeconds = 10, int connectSeconds = 5)
      : lockSeconds_(lockSeconds), connectSeconds_(connectSeconds) {}
  std::unique_ptr<TAttachment> Attach(const std::string& database, const std::string& user,
                                      const std::string& password) override;
  bool IsConnectionLost(const std::exception& e) const override;
  void CheckDatabaseName(const std::string& database) const override;
  std::string DatabaseHost(const std::string& database) const override;
  std::string CanonicalName(const std::string& database) const override;

 private:
  int lockSeconds_;
  int connectSeconds_;
};

// Whether a Firebird connection string names a database on a server
// ("host:path", "host/port:path", "[v6]:path", "inet://host/path") rather
// than a local file that the client library would open itself.
bool IsServerDatabaseName(const std::string& database);

// The parts of a server database name: the host (brackets of an IPv6
// address kept), the port or service after it ("" when none), and the path
// or alias on the server. False for a name that names no server.
struct TServerDatabaseName {
  std::string Host, Port, Path;
  bool Url = false;  // written as inet://host[:port]/path
};
bool SplitServerDatabaseName(const std::string& database, TServerDatabaseName& parts);

}  // namespace carvina
