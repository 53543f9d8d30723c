// What the server does with the module's two requests, apart from HTTP:
// body in, reply out.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/webserver/options.h"
#include "tools/webserver/pool.h"

namespace carvina {

struct TReply {
  int Status = 200;
  std::string ContentType = "text/plain";
  std::string Body;
  bool Streamed = false;  // the body went to the reply sink, whole
};

// A streamed reply that cannot go on (its client, or its statement, ended).
CARVINA_ERROR_CLASS(EReplyCut, ECarvina)

// Where a SELECT's reply goes while its rows are still being fetched: the
// server's HTTP side. Once Begin is called the status line is out, so a
// failure later can only cut the reply short.
class TReplySink {
 public:
  virtual ~TReplySink() = default;
  // Whether the client can take a reply of unknown length in which a cut
  // shows (HTTP/1.1 chunks).
  virtual bool CanStream() const = 0;
  // Status 200 with this content type; the bytes written follow.
  virtual void Begin(const std::string& contentType) = 0;
  // Hands bytes on; waits while the client is a buffer's worth behind.
  // Raises, with the statement guard cancelled, when the client has gone
  // or took nothing for too long, or the statement was cancelled meanwhile.
  virtual void Write(std::string_view bytes) = 0;
};

// What the request log says about one request; never the password.
struct TRequestInfo {
  TRequestInfo() = default;
  explicit TRequestInfo(std::string outcome) : Outcome(std::move(outcome)) {}
  std::string Database;  // as the client named it
  std::string User;
  std::string Kind = "-";     // login, select, exec
  std::string Outcome = "-";  // ok, refused, error, bad, busy, cancelled, unreachable
  long long Rows = -1;
};

// The statement of one request as seen from another thread, which may
// cancel it (its client went away, it ran too long). Thread-safe.
class TStatementGuard {
 public:
  using Clock = std::chrono::steady_clock;
  enum class TWhy { None, Timeout, ClientGone, Stopping, SlowClient };
  // From the request's own thread, around the statement.
  void Begin(TAttachment* att);
  void End();
  // From any thread; cancels the running statement or the one about to run.
  void Cancel(TWhy why);
  // Cuts the attachment's connection from this side: for a call that a
  // cancel does not stop (a prepare that takes its time). The attachment
  // is not reused afterwards.
  void Abort();
  bool Aborted() const { return aborted_.load(); }
  TWhy Why() const { return why_.load(); }
  // How long the current statement has run; zero when none runs.
  Clock::duration Running() const;

 private:
  mutable std::mutex mu_;
  TAttachment* att_ = nullptr;
  Clock::time_point started_{};
  std::atomic<TWhy> why_{TWhy::None};
  std::atomic<bool> aborted_{false};
};

// A request body decoded and checked, before it reaches the database.
struct TPreparedRequest {
  bool Login = false;
  bool Compressed = false;
  std::string Database;  // resolved
  std::string User, Password, Sql;
  bool Select = false;
  bool NeedsAttach = true;  // no pooled attachment waits for these credentials
  bool Done = false;        // Reply holds the answer already (a refusal)
  TReply Reply;
  TRequestInfo Info;
};

class TXirService {
 public:
  TXirService(TAttachmentFactory& factory, const TServerOptions& options);

  // Decodes and checks a body of the login (login true) or the SQL request.
  // Bodies that cannot be served come back Done, with their answer.
  TPreparedRequest Prepare(bool login, std::string_view body);
  // Runs a prepared request; guard may be null. With a sink, a SELECT's
  // XML reply may go there as its rows come (Streamed in the reply).
  TReply Run(TPreparedRequest& request, TStatementGuard* guard, TReplySink* sink = nullptr);

  // Fields db, u, p: "true" when the database accepts the credentials now,
  // "false" when it does not; an error page when its server cannot be
  // reached.
  TReply Login(std::string_view body, TRequestInfo& info);
  // Fields z, db, u, p, q: a SELECT gives its rows as a data packet,
  // deflated when z is true; any other statement is committed and gives
  // "OK"; a database error or a refused login gives the error page.
  TReply Sql(std::string_view body, TRequestInfo& info);

  TPoolStats PoolStats() const { return pool_.Stats(); }
  std::string StatsJson() const;
  const TServerOptions& Options() const { return options_; }
  // Requests that wait for an attachment give up at once (server stopping).
  void StopWaiting() { pool_.StopWaiting(); }

 private:
  TReply RunLogin(TPreparedRequest& r);
  bool HostAllowed(const std::string& host) const;
  // Why a statement is refused unsent, or nothing.
  std::optional<std::string> StatementOverBounds(const std::string& sql) const;
  TReply RunSql(TPreparedRequest& r, TStatementGuard* guard, TReplySink* sink);

  // Up to want of the blob readers' attachments left to share; given back
  // by ReturnBlobReaders.
  int TakeBlobReaders(int want);
  void ReturnBlobReaders(int n) { blobReadersFree_ += n; }

  TAttachmentFactory& factory_;
  TServerOptions options_;
  TAttachmentPool pool_;
  std::atomic<int> blobReadersFree_;
  std::atomic<unsigned long long> blobsReadBeside_{0};
};

// What a statement holds that the server's parser takes by recursion,
// counted outside quoted texts, quoted names and comments: the operators
// AND, OR, +, -, *, / and || (Terms), and the deepest nesting of
// parentheses (Depth).
struct TStatementShape {
  size_t Terms = 0;
  size_t Depth = 0;
};
TStatementShape MeasureStatement(std::string_view sql);

// Firebird 3 servers abort on a login name of 32 bytes or more; such a
// name is refused before any attach. Counted in Windows-1252 bytes and in
// the UTF-8 bytes the name may travel as.
bool IsUserNameTooLong(std::string_view user);

// RFC 1950 stream of the bytes (compress2) at zlib's level (-1: zlib's
// default, 6).
std::string ZlibCompress(std::string_view bytes, int level = -1);

}  // namespace carvina
