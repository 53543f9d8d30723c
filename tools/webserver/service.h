// What the server does with the module's two requests, apart from HTTP:
// body in, reply out.
#pragma once

#include <string>
#include <string_view>

#include "tools/webserver/options.h"
#include "tools/webserver/pool.h"

namespace carvina {

struct TReply {
  int Status = 200;
  std::string ContentType = "text/plain";
  std::string Body;
};

// What the request log says about one request; never the password.
struct TRequestInfo {
  TRequestInfo() = default;
  explicit TRequestInfo(std::string outcome) : Outcome(std::move(outcome)) {}
  std::string Database;  // as the client named it
  std::string User;
  std::string Kind = "-";     // login, select, exec
  std::string Outcome = "-";  // ok, refused, error, bad, busy
  long long Rows = -1;
};

class TXirService {
 public:
  TXirService(TAttachmentFactory& factory, const TServerOptions& options);

  // Fields db, u, p: "true" when the database accepts the credentials now,
  // "false" when it does not.
  TReply Login(std::string_view body, TRequestInfo& info);
  // Fields z, db, u, p, q: a SELECT gives its rows as a data packet,
  // deflated when z is true; any other statement is committed and gives
  // "OK"; a database error or a refused login gives the error page.
  TReply Sql(std::string_view body, TRequestInfo& info);

  TPoolStats PoolStats() const { return pool_.Stats(); }
  std::string StatsJson() const;

 private:
  std::string Resolve(const std::string& database) const;

  TAttachmentFactory& factory_;
  TServerOptions options_;
  TAttachmentPool pool_;
};

// RFC 1950 stream of the bytes (compress2).
std::string ZlibCompress(std::string_view bytes);

}  // namespace carvina
