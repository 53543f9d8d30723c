#include "tools/webserver/service.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "platform/db/packet_binary.h"
#include "platform/db/packet_xml.h"
#include "platform/ib/fb_api.h"
#include "platform/ib/ibsql.h"
#include "platform/sys/convert.h"
#include "tools/webserver/protocol.h"

namespace carvina {

namespace {

TPoolLimits LimitsOf(const TServerOptions& o) {
  TPoolLimits l;
  l.PerKey = o.PoolPerKey;
  l.Total = o.PoolTotal;
  l.IdleTimeout = std::chrono::seconds(o.IdleSeconds);
  l.WaitTimeout = std::chrono::seconds(o.PoolWaitSeconds);
  l.MaxAge = std::chrono::seconds(o.PoolMaxAgeSeconds);
  return l;
}

// Error pages are read by the module as text; a browser must not take
// them for HTML, since they carry what the client sent.
constexpr const char* kPageType = "text/plain; charset=windows-1252";

TReply BadRequest(const std::string& message, TRequestInfo& info) {
  info.Outcome = "bad";
  return TReply{400, "text/plain", message + "\n"};
}

TReply Busy(const EPoolBusy& e, TRequestInfo& info) {
  info.Outcome = "busy";
  return TReply{503, "text/plain", e.Message() + "\n"};
}

TReply ErrorReply(const std::string& message, TRequestInfo& info, const char* outcome = "error") {
  info.Outcome = outcome;
  return TReply{200, kPageType, ErrorPage(message)};
}

bool ParseFlag(const std::string& name, const std::string& v) {
  const std::string lower = LowerCaseAscii(v);
  if (lower == "true") return true;
  if (lower == "false") return false;
  throw EBadRequest("field " + name + " must be true or false");
}

// What the request log says of an attach that failed: a wrong name or
// password, a database the server cannot open, or no server at all.
const char* AttachFailure(const TAttachmentFactory& factory, const Exception& e) {
  if (factory.IsConnectionLost(e)) return "unreachable";
  if (const auto* ib = dynamic_cast<const EIBError*>(&e)) {
    if (ib->IBErrorCode() == isc_io_error || ib->IBErrorCode() == isc_bad_db_format) return "no-database";
  }
  return "refused";
}

const char* const kUserTooLong = "The user name is longer than 31 bytes";
const char* const kHostNotAllowed = "This web server opens no databases on that host";
// Without aliases the name is the client's own: what the database server
// says of a name it cannot open (no such file, a folder, not a database)
// would tell its files, so one text stands for every such failure.
const char* const kCannotOpen =
    "The database cannot be opened with this name, user name and password";
const char* const kUnreachable = "The database server cannot be reached";

bool IsLoopbackName(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.1 only: the other addresses of 127/8 are as foreign here as any
  // host, so that an administrator can tell them apart.
  return host == "127.0.0.1";
}

constexpr int kBlobReadersPerStatement = 4;

// Rows handed over at a time by the fetch, and bytes of reply gathered
// before they go out: a small result still goes in one piece, with its
// length, and a large one starts leaving after its first few hundred rows.
constexpr size_t kBatchRows = 256;
constexpr size_t kStreamFrom = 64 * 1024;
// Under a reply limit this small the reply is held whole: it costs no more
// than the limit, and a result over it gets the error page, not a cut.
constexpr size_t kWholeUnder = 4u << 20;

// The XML packet of a result written as its rows come in: the head once,
// then each batch's rows, then the tail, deflated on the way as one zlib
// stream when asked for. Until kStreamFrom bytes are gathered nothing is
// sent, so that the whole reply of a small result (and the error page of
// one that fails early) goes as before; past it, the bytes go to the sink.
class TStreamedPacket {
 public:
  TStreamedPacket(TReplySink* sink, const TStatementGuard* guard, bool compressed, int level,
                  size_t maxBytes)
      : sink_(sink), guard_(guard), compressed_(compressed), maxBytes_(maxBytes) {
    if (compressed_ && deflateInit(&z_, level) != Z_OK)
      throw ECarvina("ECarvina", "compression failed (zlib init)");
  }
  ~TStreamedPacket() {
    if (compressed_) deflateEnd(&z_);
  }
  TStreamedPacket(const TStreamedPacket&) = delete;
  TStreamedPacket& operator=(const TStreamedPacket&) = delete;

  void Rows(const TPacket& batch) {
    // A cancel reaches the server only while it works on the statement;
    // between its answers the fetch stops here.
    if (guard_ && guard_->Why() != TStatementGuard::TWhy::None) throw EReplyCut("the statement was cancelled");
    const std::string xml = WriteXmlPacket(batch);
    const size_t head = xml.find(kRowsOpen);
    if (head == std::string::npos || xml.size() < head + kRowsOpen.size() + kTail.size() ||
        xml.compare(xml.size() - kTail.size(), kTail.size(), kTail) != 0)
      throw ECarvina("ECarvina", "unexpected packet layout");
    const size_t from = head + kRowsOpen.size();
    if (!headDone_) {
      Add(std::string_view(xml).substr(0, from), Z_NO_FLUSH);
      headDone_ = true;
    }
    Add(std::string_view(xml).substr(from, xml.size() - kTail.size() - from), Z_NO_FLUSH);
    rows_ += batch.RowCount();
  }

  // The reply after the last rows: the rest through the sink when the
  // reply has started there, else the whole of it.
  TReply Finish() {
    Add(kTail, Z_FINISH);
    const char* type = compressed_ ? "application/octet-stream" : "text/xml";
    if (!started_) return TReply{200, type, std::move(pending_)};
    Send();
    TReply done{200, type, {}};
    done.Streamed = true;
    return done;
  }

  bool Started() const { return started_; }
  size_t RowCount() const { return rows_; }

 private:
  static constexpr std::string_view kRowsOpen = "<ROWDATA>";
  static constexpr std::string_view kTail = "</ROWDATA></DATAPACKET>";

  void Add(std::string_view bytes, int flush) {
    plainBytes_ += bytes.size();
    if (plainBytes_ > maxBytes_) throw EReplyTooLarge(maxBytes_);
    if (!compressed_) {
      pending_.append(bytes);
    } else {
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z_.avail_in = static_cast<uInt>(bytes.size());
      char out[64 * 1024];
      int rc;
      do {
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = sizeof out;
        rc = deflate(&z_, flush);
        if (rc == Z_STREAM_ERROR) throw ECarvina("ECarvina", "compression failed (zlib)");
        pending_.append(out, sizeof out - z_.avail_out);
      } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    if (pending_.size() >= kStreamFrom && flush != Z_FINISH) Send();
  }

  void Send() {
    if (!sink_ || !sink_->CanStream() || maxBytes_ <= kWholeUnder) return;  // gathered whole
    if (!started_) {
      sink_->Begin(compressed_ ? "application/octet-stream" : "text/xml");
      started_ = true;
    }
    sink_->Write(pending_);
    pending_.clear();
  }

  TReplySink* sink_;
  const TStatementGuard* guard_;
  bool compressed_;
  size_t maxBytes_;
  z_stream z_{};
  std::string pending_;
  size_t plainBytes_ = 0, rows_ = 0;
  bool headDone_ = false, started_ = false;
};

}  // namespace

TStatementShape MeasureStatement(std::string_view sql) {
  TStatementShape shape;
  size_t depth = 0;
  const size_t n = sql.size();
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      // A doubled quote inside is two texts in a row here: the same count.
      const size_t close = sql.find(c, i + 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < n && (i == 0 || !word(sql[i - 1]))) {
      // Q'<text>': any delimiter, the brackets closed by their partner. Read
      // as a plain text it would end at the first quote inside, and what
      // follows it would be taken for more text than it is.
      char open = sql[i + 2], close = open;
      if (open == '(') close = ')';
      else if (open == '[') close = ']';
      else if (open == '{') close = '}';
      else if (open == '<') close = '>';
      size_t j = i + 3;
      while (j + 1 < n && !(sql[j] == close && sql[j + 1] == '\'')) ++j;
      i = j + 1 < n ? j + 2 : n;
    } else if (c == '-' && next == '-') {
      const size_t end = sql.find_first_of("\r\n", i + 2);
      i = end == std::string_view::npos ? n : end + 1;
    } else if (c == '/' && next == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (word(c)) {
      size_t j = i;
      while (j < n && word(sql[j])) ++j;
      if ((j - i == 2 && lower(sql[i]) == 'o' && lower(sql[i + 1]) == 'r') ||
          (j - i == 3 && lower(sql[i]) == 'a' && lower(sql[i + 1]) == 'n' && lower(sql[i + 2]) == 'd'))
        ++shape.Terms;
      i = j;
    } else {
      if (c == '(') shape.Depth = std::max(shape.Depth, ++depth);
      else if (c == ')' && depth > 0) --depth;
      else if (c == '+' || c == '-' || c == '*' || c == '/') ++shape.Terms;
      else if (c == '|' && next == '|') {
        ++shape.Terms;
        ++i;
      }
      ++i;
    }
  }
  return shape;
}

void TStatementGuard::Begin(TAttachment* att) {
  std::lock_guard lock(mu_);
  att_ = att;
  started_ = Clock::now();
  if (why_.load() != TWhy::None && att_) att_->Cancel();
}

void TStatementGuard::End() {
  std::lock_guard lock(mu_);
  att_ = nullptr;
}

void TStatementGuard::Cancel(TWhy why) {
  std::lock_guard lock(mu_);
  TWhy none = TWhy::None;
  why_.compare_exchange_strong(none, why);
  if (att_) att_->Cancel();
}

void TStatementGuard::Abort() {
  std::lock_guard lock(mu_);
  if (!att_ || aborted_.load()) return;
  aborted_ = true;
  att_->Abort();
}

TStatementGuard::Clock::duration TStatementGuard::Running() const {
  std::lock_guard lock(mu_);
  return att_ ? Clock::now() - started_ : Clock::duration::zero();
}

std::string ZlibCompress(std::string_view bytes, int level) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                     level);
  if (rc != Z_OK) throw ECarvina("ECarvina", "compression failed (zlib " + std::to_string(rc) + ")");
  out.resize(size);
  return out;
}

TXirService::TXirService(TAttachmentFactory& factory, const TServerOptions& options)
    : factory_(factory), options_(options), pool_(factory, LimitsOf(options)),
      blobReadersFree_(options.BlobReaders) {}

bool TXirService::HostAllowed(const std::string& host) const {
  if (host.empty()) return true;  // nothing this backend reaches over a network
  if (options_.DatabaseHosts.empty()) return IsLoopbackName(host);
  for (const std::string& allowed : options_.DatabaseHosts) {
    std::string name = LowerCaseAscii(allowed);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name == host) return true;
  }
  return false;
}

std::optional<std::string> TXirService::StatementOverBounds(const std::string& sql) const {
  if (sql.size() > options_.MaxStatementBytes)
    return "The statement is " + std::to_string(sql.size()) + " bytes long, more than the limit of " +
           std::to_string(options_.MaxStatementBytes) + " bytes";
  const TStatementShape shape = MeasureStatement(sql);
  if (shape.Terms > static_cast<size_t>(options_.MaxStatementTerms))
    return "The statement holds " + std::to_string(shape.Terms) +
           " AND, OR and arithmetic operators, more than the limit of " +
           std::to_string(options_.MaxStatementTerms);
  if (shape.Depth > static_cast<size_t>(options_.MaxStatementDepth))
    return "The statement nests parentheses " + std::to_string(shape.Depth) +
           " deep, more than the limit of " + std::to_string(options_.MaxStatementDepth);
  return std::nullopt;
}

int TXirService::TakeBlobReaders(int want) {
  int have = blobReadersFree_.load();
  for (;;) {
    const int take = std::min(want, have);
    if (take <= 0) return 0;
    if (blobReadersFree_.compare_exchange_weak(have, have - take)) return take;
  }
}

TPreparedRequest TXirService::Prepare(bool login, std::string_view body) {
  TPreparedRequest r;
  r.Login = login;
  TRequestInfo& info = r.Info;
  info.Kind = login ? "login" : "-";
  auto done = [&](TReply reply) {
    r.Done = true;
    r.Reply = std::move(reply);
    return std::move(r);
  };
  try {
    TFormFields f = DecodeFormBody(body);
    if (!login) r.Compressed = ParseFlag("z", RequiredField(f, "z"));
    const std::string& db = RequiredField(f, "db");
    r.User = RequiredField(f, "u");
    r.Password = RequiredField(f, "p");
    if (!login) r.Sql = RequiredField(f, "q");
    info.Database = db;
    info.User = r.User;
    if (const std::string* name = FieldWithNul(f))
      return done(BadRequest("field " + *name + " holds a NUL byte", info));
    if (!login) {
      r.Select = IsSelectStatement(r.Sql);
      info.Kind = r.Select ? "select" : "exec";
      if (std::optional<std::string> why = StatementOverBounds(r.Sql))
        return done(ErrorReply(*why, info, "refused"));
    }
    // Refused before the database hears of them.
    if (IsUserNameTooLong(r.User)) {
      info.Outcome = "refused";
      return done(login ? TReply{200, "text/plain", "false"} : ErrorReply(kUserTooLong, info, "refused"));
    }
    if (!options_.Aliases.empty()) {
      auto it = options_.Aliases.find(db);
      if (it == options_.Aliases.end())
        return done(ErrorReply("Unknown database: this web server serves only its named databases",
                               info, "refused"));
      r.Database = it->second;
    } else {
      r.Database = db;
    }
    try {
      factory_.CheckDatabaseName(r.Database);
    } catch (const Exception& e) {
      return done(ErrorReply(e.Message(), info, "refused"));
    }
    // A name the client made up reaches only the hosts allowed: no one
    // makes this server knock at other machines, or hold a worker for a
    // host that never answers.
    if (options_.Aliases.empty() && !HostAllowed(factory_.DatabaseHost(r.Database))) {
      info.Outcome = "refused";
      return done(login ? TReply{200, kPageType, ErrorPage(kHostNotAllowed)}
                        : ErrorReply(kHostNotAllowed, info, "refused"));
    }
    r.NeedsAttach = login || !pool_.HasIdle(r.Database, r.User, r.Password);
    return r;
  } catch (const EBadRequest& e) {
    return done(BadRequest(e.Message(), info));
  }
}

TReply TXirService::Run(TPreparedRequest& r, TStatementGuard* guard, TReplySink* sink) {
  if (r.Done) return r.Reply;
  try {
    return r.Login ? RunLogin(r) : RunSql(r, guard, sink);
  } catch (const EPoolBusy& e) {
    return Busy(e, r.Info);
  }
}

TReply TXirService::RunLogin(TPreparedRequest& r) {
  try {
    // Always a new attach: the answer is the database's, made now.
    TAttachmentPool::TLease lease = pool_.Acquire(r.Database, r.User, r.Password, true);
  } catch (const EPoolBusy&) {
    throw;
  } catch (const Exception& e) {
    // "false" would tell the user the password is wrong.
    if (factory_.IsConnectionLost(e))
      return ErrorReply(options_.Aliases.empty() ? std::string(kUnreachable)
                                                 : std::string(kUnreachable) + ": " + e.Message(),
                        r.Info, "unreachable");
    r.Info.Outcome = AttachFailure(factory_, e);
    return TReply{200, "text/plain", "false"};
  }
  r.Info.Outcome = "ok";
  return TReply{200, "text/plain", "true"};
}

TReply TXirService::RunSql(TPreparedRequest& r, TStatementGuard* guard, TReplySink* sink) {
  TRequestInfo& info = r.Info;
  for (int attempt = 0;; ++attempt) {
    TAttachmentPool::TLease lease;
    try {
      // A retry after a lost attachment attaches anew: the idle ones of
      // this key died with it.
      lease = pool_.Acquire(r.Database, r.User, r.Password, attempt > 0);
    } catch (const EPoolBusy&) {
      throw;
    } catch (const Exception& e) {
      const bool lost = factory_.IsConnectionLost(e);
      info.Outcome = AttachFailure(factory_, e);
      std::string message = e.Message();
      if (options_.Aliases.empty()) message = lost ? kUnreachable : kCannotOpen;
      else if (lost) message = std::string(kUnreachable) + ": " + message;
      return TReply{200, kPageType, ErrorPage(message)};
    }
    if (guard) guard->Begin(lease.Get());
    const auto started = std::chrono::steady_clock::now();
    TStreamedPacket streamed(sink, guard, r.Select && r.Compressed, options_.CompressionLevel,
                             options_.MaxReply);
    try {
      TReply reply;
      if (r.Select) {
        // A few attachments of the server's share per statement: more
        // gain little, and many statements at once must not multiply them.
        struct TReaders {
          TXirService& s;
          int n;
          ~TReaders() { s.ReturnBlobReaders(n); }
        } readers{*this, TakeBlobReaders(kBlobReadersPerStatement)};
        TSelectOptions how;
        how.MaxBytes = options_.MaxReply;
        how.BlobReaders = readers.n;
        how.Password = &r.Password;
        size_t beside = 0;
        how.BlobsReadBeside = &beside;
        // The XML form is written as the rows come, so that only a batch
        // of them and the bytes not yet sent are held. The binary form
        // counts its records in its head: it is written whole.
        const bool xml = options_.PacketFormat == dfXML;
        if (xml) {
          how.BatchRows = kBatchRows;
          how.OnRows = [&](TPacketPtr batch) { streamed.Rows(*batch); };
        }
        TPacketPtr packet = lease->Select(r.Sql, how);
        blobsReadBeside_ += beside;
        if (xml) {
          streamed.Rows(*packet);
          packet.reset();
          info.Rows = static_cast<long long>(streamed.RowCount());
          reply = streamed.Finish();
          info.Outcome = "ok";
        } else {
          info.Rows = static_cast<long long>(packet->RowCount());
          std::string bytes = WritePacket(*packet, options_.PacketFormat);
          packet.reset();
          if (bytes.size() > options_.MaxReply) throw EReplyTooLarge(options_.MaxReply);
          info.Outcome = "ok";
          if (r.Compressed)
            reply = TReply{200, "application/octet-stream", ZlibCompress(bytes, options_.CompressionLevel)};
          else
            reply = TReply{200, "application/octet-stream", std::move(bytes)};
        }
      } else {
        lease->Execute(r.Sql);
        info.Outcome = "ok";
        reply = TReply{200, "text/plain", "OK"};
      }
      if (guard) guard->End();
      // A cancel that came as the statement ended may still be pending on
      // the attachment.
      if (guard && guard->Why() != TStatementGuard::TWhy::None) lease.Drop();
      return reply;
    } catch (const Exception& e) {
      if (guard) guard->End();
      const TStatementGuard::TWhy why = guard ? guard->Why() : TStatementGuard::TWhy::None;
      // A connection that broke though this side did not cut it: the
      // database server went away (it may have died of this very
      // statement), whatever limit ran out meanwhile.
      const bool lost = factory_.IsConnectionLost(e) && !(guard && guard->Aborted());
      if (lost) {
        lease.Drop();
        // A pooled attachment whose server restarted since fails at once:
        // one new attachment, unless part of the reply is out already. Not
        // after a while: the statement may be what took the server down.
        if (attempt == 0 && lease.Reused() && why == TStatementGuard::TWhy::None && !streamed.Started() &&
            std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
          continue;
        return ErrorReply("The database server closed the connection while it ran the statement "
                          "(it may have stopped): " + e.Message(),
                          info, "lost");
      }
      if (why != TStatementGuard::TWhy::None) {
        // A cancelled attachment is not trusted again.
        lease.Drop();
        if (why == TStatementGuard::TWhy::Timeout)
          return ErrorReply("The statement was cancelled: it ran longer than the limit of " +
                                std::to_string(options_.StatementSeconds) + " s",
                            info, "cancelled");
        if (why == TStatementGuard::TWhy::SlowClient)
          return ErrorReply("The statement was cancelled: its client took no reply data for " +
                                std::to_string(options_.StallSeconds) + " s",
                            info, "cancelled");
        return ErrorReply("The statement was cancelled", info, "cancelled");
      }
      if (dynamic_cast<const EReplyTooLarge*>(&e)) {
        lease.Drop();  // its cursor was closed mid-fetch
        return ErrorReply(e.Message() + "; ask for fewer rows or columns", info);
      }
      return ErrorReply(e.Message(), info);
    }
  }
}

TReply TXirService::Login(std::string_view body, TRequestInfo& info) {
  TPreparedRequest r = Prepare(true, body);
  TReply reply = Run(r, nullptr);
  info = r.Info;
  return reply;
}

TReply TXirService::Sql(std::string_view body, TRequestInfo& info) {
  TPreparedRequest r = Prepare(false, body);
  TReply reply = Run(r, nullptr);
  info = r.Info;
  return reply;
}

std::string TXirService::StatsJson() const {
  TPoolStats s = pool_.Stats();
  auto field = [](const char* name, long long v, bool last = false) {
    return std::string("\"") + name + "\":" + std::to_string(v) + (last ? "" : ",");
  };
  std::string j = "{";
  j += field("open", s.Open);
  j += field("idle", s.Idle);
  j += field("in_use", s.InUse);
  j += field("keys", s.Keys);
  j += field("peak_open", s.PeakOpen);
  j += field("peak_per_key", s.PeakPerKey);
  j += field("max_per_key", s.MaxPerKey);
  j += field("max_total", s.MaxTotal);
  j += field("attached", static_cast<long long>(s.Attached));
  j += field("reused", static_cast<long long>(s.Reused));
  j += field("closed", static_cast<long long>(s.Closed));
  j += field("dropped", static_cast<long long>(s.Dropped));
  j += field("waits", static_cast<long long>(s.Waits));
  j += field("busy", static_cast<long long>(s.Busy));
  j += field("blobs_read_beside", static_cast<long long>(blobsReadBeside_.load()), true);
  j += "}\n";
  return j;
}

}  // namespace carvina
