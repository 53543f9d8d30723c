#include "tools/webserver/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <ctime>
#include <new>

#include "tools/webserver/protocol.h"

#include "platform/sys/convert.h"

namespace carvina {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Local time with its offset from UTC, so that lines from servers in
// other zones, or either side of a clock change, still compare.
std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  const long off = tm.tm_gmtoff / 60;
  const long offAbs = off < 0 ? -off : off;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms),
                off < 0 ? '-' : '+', offAbs / 60, offAbs % 60);
  return buf;
}

// Method, path, names come from the client: every byte that could end the
// line, steer a terminal, split the fields or read differently in another
// code page is written as \xNN (backslash included, so that a logged
// "\x1B" is never a client's own text), and a long field is cut.
std::string LogField(std::string_view s) {
  constexpr size_t kMaxLogged = 256;
  std::string out;
  out.reserve(std::min(s.size(), kMaxLogged) + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == kMaxLogged) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 32 || c >= 127 || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The module's two programs, below any base path: URL + "/" + WebServer +
// "/" + request, with either of its program names.
bool IsModulePath(const std::string& path, std::string_view request) {
  for (std::string_view program : {"/ixirwebserver.dll/", "/xirwebserver.exe/"}) {
    const size_t n = program.size() + request.size();
    if (path.size() >= n && path.compare(path.size() - request.size(), request.size(), request) == 0 &&
        path.compare(path.size() - n, program.size(), program) == 0)
      return true;
  }
  return false;
}

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// A head whose body could be framed two ways (by a proxy in front and by
// this server) is refused, since the bytes after it could then pass for
// another request: a header name that is no token ("Transfer-Encoding :"),
// Content-Length given twice with different values, Content-Length with
// Transfer-Encoding, a transfer coding other than chunked. Null when the
// head is sound.
const char* BadFraming(MHD_Connection* c) {
  struct TSeen {
    int Lengths = 0, Encodings = 0;
    std::string Length, Encoding;
    bool LengthsDiffer = false, OddName = false;
  } seen;
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
        auto& seen = *static_cast<TSeen*>(cls);
        const std::string_view k = key ? key : "";
        if (k.empty()) seen.OddName = true;
        for (char ch : k)
          if (!IsTokenChar(static_cast<unsigned char>(ch))) seen.OddName = true;
        const std::string v = value ? value : "";
        if (strcasecmp(key ? key : "", MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
          if (seen.Lengths++ > 0 && v != seen.Length) seen.LengthsDiffer = true;
          seen.Length = v;
        } else if (strcasecmp(key ? key : "", MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
          ++seen.Encodings;
          seen.Encoding = v;
        }
        return MHD_YES;
      },
      &seen);
  if (seen.OddName) return "a header name holds a blank or a control character";
  if (seen.LengthsDiffer) return "Content-Length is given twice with different values";
  if (seen.Encodings > 0 && seen.Lengths > 0) return "Content-Length and Transfer-Encoding are both given";
  if (seen.Encodings > 1 || (seen.Encodings == 1 && strcasecmp(seen.Encoding.c_str(), "chunked") != 0))
    return "the only transfer coding accepted is chunked";
  return nullptr;
}

// A refused login makes its address wait its turn, one attach at a time,
// for this long.
constexpr auto kRefusalMemory = std::chrono::seconds(60);
// An address whose request was served counts as known for this long (its
// entry is kept meanwhile: only served requests make one).
constexpr auto kSuccessMemory = std::chrono::minutes(10);
// How long a cancelled statement may take to end before its attachment's
// connection is cut under it.
constexpr auto kAbortGrace = std::chrono::seconds(1);
// Requests from one address waiting for a worker; past this they get 503.
constexpr size_t kMaxWaitingPerAddress = 256;
// The last eighth of the connection places is kept for addresses that
// hold fewer than four connections.
constexpr size_t kReservedConnectionShare = 8;
constexpr int kFewConnections = 4;
// Bytes of a streamed reply held for a client that lags behind; the fetch
// waits while this much is unsent.
constexpr size_t kStreamBuffer = 1u << 20;

}  // namespace

struct TXirWebServer::TConn {
  int Fd = -1;
  std::string Address;  // the client's, without its port
  std::string Peer;     // address:port, for the log
  Clock::time_point Since = Clock::now();  // start of the request being read
  bool Reading = true;  // false while its request is at work or answered
  bool Shut = false;
};

// The bytes of a streamed reply between the worker that writes them and
// the event thread that sends them. The event thread parks the connection
// (suspends it) when it finds nothing to send; the worker resumes it when
// it adds bytes or ends the reply.
struct TXirWebServer::TReplyStream {
  std::mutex Mu;
  std::condition_variable Taken;
  MHD_Connection* Connection = nullptr;
  std::string Buf;
  size_t Off = 0;                   // bytes of Buf already sent
  Clock::time_point LastTaken = Clock::now();
  bool Done = false, Cut = false;   // the worker's end of it
  bool Gone = false;                // the connection's end: closed, or the response freed
  bool Parked = false;
};

struct TXirWebServer::TRequest {
  enum TRoute { Login, Sql, Stats, Health, NotFound };
  ~TRequest() {
    if (Server && BodyCharged) Server->GiveBodyBytes(Address, BodyCharged);
  }
  TXirWebServer* Server = nullptr;
  MHD_Connection* Connection = nullptr;
  TConn* Conn = nullptr;      // null once the connection has closed
  std::string Address, Peer;  // of Conn, kept for the worker
  bool Http11 = false;
  std::shared_ptr<TReplyStream> Stream;
  std::string StreamType;
  bool StreamQueued = false;
  // Under watchMu_: the worker still uses it; its connection completed
  // meanwhile, so the worker deletes it.
  bool InWorker = false;
  bool Orphan = false;
  TRoute Route = NotFound;
  std::string Method, Path;
  std::string Body;
  Clock::time_point T0 = Clock::now();
  bool Answered = false;  // a response is queued
  bool Submitted = false;
  bool Ready = false;     // Reply holds the workers' answer
  bool Gated = false;     // holds a worker's share of its address and user
  std::string UserKey;    // the user name in capitals, as Firebird compares it
  // A refusal decided before the body's end: the rest of the body is
  // read and dropped (holding none of it), then this is the answer, so
  // that the client, still sending, gets it whole.
  int RefuseStatus = 0;
  std::string RefuseText;
  const char* RefuseOutcome = "bad";
  // Bytes of the body budget this request holds: the body's capacity
  // while it is read, and then, for its decoded fields, until it ends.
  size_t BodyCharged = 0;
  size_t ReplyCharged = 0;  // of the reply budget, for Reply's body
  TPreparedRequest Prepared;
  TReply Reply;
  std::shared_ptr<TStatementGuard> Guard = std::make_shared<TStatementGuard>();
};

struct TCallbacks {
  using TRequest = TXirWebServer::TRequest;
  using TConn = TXirWebServer::TConn;
  using TReplyStream = TXirWebServer::TReplyStream;

  // The body of a whole reply, and what it holds of the reply budget,
  // until the library has sent it and lets it go.
  struct TReplyBody {
    std::string Bytes;
    TByteBudget* Budget = nullptr;
    size_t Charged = 0;
    ~TReplyBody() {
      if (Budget && Charged) Budget->Give(Charged);
    }
  };

  // close: the connection ends after this reply, for a head whose body
  // was not read or cannot be trusted.
  static MHD_Result Queue(TRequest* r, TReply reply, bool close = false) {
    TXirWebServer& s = *r->Server;
    r->Answered = true;
    if (r->Conn) {
      std::lock_guard lock(s.watchMu_);
      r->Conn->Reading = false;
    }
    auto* body = new TReplyBody{std::move(reply.Body), &s.replies_, r->ReplyCharged};
    r->ReplyCharged = 0;
    MHD_Response* res = MHD_create_response_from_buffer_with_free_callback_cls(
        body->Bytes.size(), body->Bytes.data(), [](void* p) { delete static_cast<TReplyBody*>(p); }, body);
    if (!res) {
      delete body;
      return MHD_NO;
    }
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, reply.ContentType.c_str());
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    if (close) MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result ok = MHD_queue_response(r->Connection, static_cast<unsigned>(reply.Status), res);
    MHD_destroy_response(res);
    if (r->Route != TRequest::Stats && r->Route != TRequest::Health) {
      if (r->Prepared.Info.Outcome == "-") r->Prepared.Info.Outcome = reply.Status == 200 ? "ok" : "bad";
      s.Log(*r, reply.Status, false);
    }
    return ok;
  }

  // A refusal before the body is read: the connection closes after it.
  static MHD_Result Refuse(TRequest* r, int status, const std::string& text, const char* outcome = "bad") {
    r->Prepared.Info.Outcome = outcome;
    return Queue(r, Plain(status, text), true);
  }

  // Sends what the worker writes into r->Stream: chunked, so that a reply
  // cut short shows as one to the client.
  static MHD_Result QueueStream(TRequest* r) {
    TXirWebServer& s = *r->Server;
    r->Answered = true;
    r->StreamQueued = true;
    {
      std::lock_guard lock(s.watchMu_);
      if (r->Conn) r->Conn->Reading = false;
    }
    auto* holder = new std::shared_ptr<TReplyStream>(r->Stream);
    MHD_Response* res = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 64 * 1024, &TCallbacks::ReadStream, holder, &TCallbacks::FreeStream);
    if (!res) {
      FreeStream(holder);
      return MHD_NO;
    }
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, r->StreamType.c_str());
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    MHD_Result ok = MHD_queue_response(r->Connection, MHD_HTTP_OK, res);
    MHD_destroy_response(res);
    return ok;
  }

  static ssize_t ReadStream(void* cls, uint64_t, char* buf, size_t max) {
    TReplyStream& st = **static_cast<std::shared_ptr<TReplyStream>*>(cls);
    std::lock_guard lock(st.Mu);
    const size_t have = st.Buf.size() - st.Off;
    if (have > 0) {
      const size_t n = std::min(have, max);
      std::memcpy(buf, st.Buf.data() + st.Off, n);
      st.Off += n;
      if (st.Off == st.Buf.size()) {
        st.Buf.clear();
        st.Off = 0;
      }
      st.LastTaken = Clock::now();
      st.Taken.notify_all();
      return static_cast<ssize_t>(n);
    }
    // Closed without the last chunk: the client sees the reply cut.
    if (st.Cut) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (st.Done) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing yet: parked until the worker has more.
    st.Parked = true;
    MHD_suspend_connection(st.Connection);
    return 0;
  }

  static void FreeStream(void* cls) {
    auto* holder = static_cast<std::shared_ptr<TReplyStream>*>(cls);
    {
      std::lock_guard lock((*holder)->Mu);
      (*holder)->Gone = true;
      (*holder)->Taken.notify_all();
    }
    delete holder;
  }

  static TReply Plain(int status, std::string text) {
    return TReply{status, "text/plain", std::move(text) + "\n"};
  }

  static MHD_Result Access(void* cls, MHD_Connection* c, const char* url, const char* method,
                           const char* version, const char* data, size_t* size, void** reqCls) {
    // Nothing may escape into the library's event loop: a failure here
    // (memory, above all) ends this request, never the server.
    auto* r = static_cast<TRequest*>(*reqCls);
    try {
      return Serve(static_cast<TXirWebServer*>(cls), c, url, method, version, data, size, reqCls);
    } catch (const std::exception& e) {
      r = static_cast<TRequest*>(*reqCls);
      if (!r || r->Answered || r->Submitted) return MHD_NO;
      try {
        r->Prepared.Info.Outcome = "failed";
        r->Body.clear();
        r->Body.shrink_to_fit();
        return Queue(r, Plain(500, std::string("the server could not take this request: ") + e.what()), true);
      } catch (const std::exception&) {
        return MHD_NO;  // the connection closes
      }
    }
  }

  // The body's next bytes, held against the server's body budget; false
  // when they do not fit it.
  static bool TakeBody(TXirWebServer& s, TRequest* r, const char* data, size_t n) {
    const size_t need = r->Body.size() + n;
    if (need > r->BodyCharged) {
      // A body of unknown length grows as a string would, its spare room
      // charged as well.
      const size_t want = std::min(std::max(need, 2 * r->BodyCharged), s.options_.MaxBody);
      if (!s.TakeBodyBytes(r->Address, want - r->BodyCharged)) return false;
      r->Body.reserve(want);
      r->BodyCharged = want;
    }
    r->Body.append(data, n);
    return true;
  }

  static void RefuseLater(TRequest* r, int status, std::string text, const char* outcome) {
    r->RefuseStatus = status;
    r->RefuseText = std::move(text);
    r->RefuseOutcome = outcome;
    r->Body.clear();
    r->Body.shrink_to_fit();
    if (r->BodyCharged) r->Server->GiveBodyBytes(r->Address, r->BodyCharged);
    r->BodyCharged = 0;
  }

  static std::string OverLimit(const TXirWebServer& s) {
    return "request body over the limit of " + std::to_string(s.options_.MaxBody) + " bytes";
  }
  static std::string BodiesBusy(const TXirWebServer& s) {
    return "the server holds its limit of " + std::to_string(s.options_.BodyMemory) +
           " bytes of request bodies; try again shortly";
  }

  static MHD_Result Serve(TXirWebServer* s, MHD_Connection* c, const char* url, const char* method,
                          const char* version, const char* data, size_t* size, void** reqCls) {
    auto* r = static_cast<TRequest*>(*reqCls);
    if (!r) {
      r = new TRequest;
      *reqCls = r;
      r->Server = s;
      r->Connection = c;
      r->Method = method;
      r->Path = url;
      r->Http11 = version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
      if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
        r->Conn = static_cast<TConn*>(ci->socket_context);
      if (r->Conn) {
        r->Address = r->Conn->Address;
        r->Peer = r->Conn->Peer;
      }
      const bool post = r->Method == "POST";
      if (post && IsModulePath(r->Path, "login"))
        r->Route = TRequest::Login;
      else if (post && IsModulePath(r->Path, "sql"))
        r->Route = TRequest::Sql;
      else if (r->Method == "GET" && r->Path == "/stats" && (s->options_.PublicStats || IsLoopbackAddress(r->Address)))
        r->Route = TRequest::Stats;
      else if ((r->Method == "GET" || r->Method == "HEAD") && r->Path == "/health")
        r->Route = TRequest::Health;
      r->Prepared.Info.Kind = r->Route == TRequest::Login ? "login" : "-";
      if (const char* why = BadFraming(c)) return Refuse(r, 400, std::string("malformed request: ") + why);
      if (r->Route == TRequest::NotFound) return Queue(r, Plain(404, "404"), true);
      // The module sends none; an inflated body would escape the limit.
      const char* enc = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_ENCODING);
      if (enc && strcasecmp(enc, "identity") != 0) return Refuse(r, 415, "content encodings are not accepted");
      if (const char* len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        // Its bytes are charged before they come, so that many bodies
        // at once cannot hold more than the budget; one over the limit,
        // or past the budget, is read and dropped, holding nothing.
        const unsigned long long n = std::strtoull(len, nullptr, 10);
        if (n > s->options_.MaxBody) {
          RefuseLater(r, 400, OverLimit(*s), "bad");
        } else if (n > 0) {
          if (!s->TakeBodyBytes(r->Address, n)) {
            RefuseLater(r, 503, BodiesBusy(*s), "busy");
          } else {
            r->BodyCharged = n;
            r->Body.reserve(n);
          }
        }
      }
      return MHD_YES;
    }
    if (*size > 0) {
      const size_t n = *size;
      *size = 0;
      // What follows a refusal is dropped (the request deadline bounds it).
      if (r->Answered || r->RefuseStatus) return MHD_YES;
      // A body of unknown length, or longer than it said.
      if (r->Body.size() + n > s->options_.MaxBody) RefuseLater(r, 400, OverLimit(*s), "bad");
      else if (!TakeBody(*s, r, data, n)) RefuseLater(r, 503, BodiesBusy(*s), "busy");
      return MHD_YES;
    }
    if (r->Answered) return MHD_YES;
    if (r->RefuseStatus) return Refuse(r, r->RefuseStatus, r->RefuseText, r->RefuseOutcome);
    if (r->Stream && !r->StreamQueued) return QueueStream(r);
    if (r->Ready) return Queue(r, std::move(r->Reply));
    if (r->Route == TRequest::Stats) return Queue(r, TReply{200, "application/json", s->service_.StatsJson()});
    if (r->Route == TRequest::Health) return Queue(r, TReply{200, "text/plain", "ok"});
    if (!r->Submitted) {
      std::string body = std::move(r->Body);
      // The charge stays: the decoded fields, no longer than the body,
      // live until the request ends.
      r->Prepared = s->service_.Prepare(r->Route == TRequest::Login, body);
      body.clear();
      body.shrink_to_fit();
      r->Submitted = true;
      if (r->Prepared.Done) return Queue(r, r->Prepared.Reply);
      {
        std::lock_guard lock(s->watchMu_);
        if (r->Conn) r->Conn->Reading = false;
        s->working_.insert(r);
        r->InWorker = true;
      }
      MHD_suspend_connection(c);
      s->Submit(r);
    }
    return MHD_YES;
  }

  static void Completed(void*, MHD_Connection*, void** reqCls, MHD_RequestTerminationCode) {
    auto* r = static_cast<TRequest*>(*reqCls);
    if (!r) return;
    *reqCls = nullptr;
    {
      std::lock_guard lock(r->Server->watchMu_);
      if (r->Conn) {
        // The next request of a kept-alive connection starts its deadline now.
        r->Conn->Reading = true;
        r->Conn->Since = Clock::now();
      }
      if (r->InWorker) {
        // A streamed reply whose connection ended first: the worker
        // finds it gone and deletes the request when done.
        r->Conn = nullptr;
        r->Orphan = true;
        if (r->Stream) {
          std::lock_guard streamLock(r->Stream->Mu);
          r->Stream->Gone = true;
          r->Stream->Taken.notify_all();
        }
        return;
      }
    }
    delete r;
  }

  // The text of a client's address ("?" for another family), and its port.
  static std::string AddressOf(const sockaddr* sa, int* port) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (sa->sa_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(sa);
      inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
      if (port) *port = ntohs(in->sin_port);
    } else if (sa->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
      inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
      if (port) *port = ntohs(in6->sin6_port);
    }
    return host;
  }

  // A few addresses holding idle connections must not take every place:
  // once the server is nearly full, the last places go only to addresses
  // that hold few connections, so that another client still gets in.
  static MHD_Result Accept(void* cls, const sockaddr* sa, socklen_t) {
    auto* s = static_cast<TXirWebServer*>(cls);
    const size_t max = static_cast<size_t>(s->options_.MaxConnections);
    const size_t reserve = max / kReservedConnectionShare;
    std::lock_guard lock(s->watchMu_);
    if (s->conns_.size() + reserve < max) return MHD_YES;
    const auto it = s->connsOf_.find(AddressOf(sa, nullptr));
    return it == s->connsOf_.end() || it->second < kFewConnections ? MHD_YES : MHD_NO;
  }

  static void Notify(void* cls, MHD_Connection* c, void** socketContext,
                     MHD_ConnectionNotificationCode code) {
    auto* s = static_cast<TXirWebServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* conn = new TConn;
      if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
        conn->Fd = ci->connect_fd;
      if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        int port = 0;
        const sockaddr* sa = ci->client_addr;
        conn->Address = AddressOf(sa, &port);
        conn->Peer = sa->sa_family == AF_INET6 ? "[" + conn->Address + "]:" + std::to_string(port)
                                               : conn->Address + ":" + std::to_string(port);
      }
      *socketContext = conn;
      std::lock_guard lock(s->watchMu_);
      s->conns_.insert(conn);
      ++s->connsOf_[conn->Address];
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* conn = static_cast<TConn*>(*socketContext);
      if (!conn) return;
      {
        std::lock_guard lock(s->watchMu_);
        s->conns_.erase(conn);
        if (auto it = s->connsOf_.find(conn->Address); it != s->connsOf_.end() && --it->second <= 0)
          s->connsOf_.erase(it);
      }
      delete conn;
      *socketContext = nullptr;
    }
  }
};

bool TByteBudget::TryTake(size_t n, bool fitAlone) {
  size_t used = used_.load();
  for (;;) {
    const bool fits = n <= limit_ && used <= limit_ - n;
    if (!fits && !(fitAlone && used == 0)) return false;
    if (used_.compare_exchange_weak(used, used + n)) return true;
  }
}

bool IsLoopbackAddress(const std::string& address) {
  if (address == "::1") return true;
  std::string_view v4 = address;
  if (v4.rfind("::ffff:", 0) == 0) v4.remove_prefix(7);
  in_addr a{};
  const std::string text(v4);
  return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool TXirWebServer::TakeBodyBytes(const std::string& address, size_t n) {
  std::lock_guard lock(bodyMu_);
  const size_t share = std::max(options_.MaxBody, options_.BodyMemory / 4);
  size_t& mine = bodyByAddress_[address];
  if (mine + n > share || !bodies_.TryTake(n)) {
    if (mine == 0) bodyByAddress_.erase(address);
    return false;
  }
  mine += n;
  return true;
}

void TXirWebServer::GiveBodyBytes(const std::string& address, size_t n) {
  std::lock_guard lock(bodyMu_);
  bodies_.Give(n);
  auto it = bodyByAddress_.find(address);
  if (it == bodyByAddress_.end()) return;
  it->second -= std::min(n, it->second);
  if (it->second == 0) bodyByAddress_.erase(it);
}

const char* TXirWebServer::LibraryVersion() { return MHD_get_version(); }

TXirWebServer::TXirWebServer(TAttachmentFactory& factory, const TServerOptions& options,
                             std::ostream* log)
    : options_(options), service_(factory, options), log_(log), bodies_(options.BodyMemory),
      replies_(options.ReplyMemory) {}

TXirWebServer::~TXirWebServer() {
  Stop();
  Run();  // shuts down here when no other thread did
}

int TXirWebServer::Bind() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* ai = nullptr;
  const std::string port = std::to_string(options_.Port);
  if (getaddrinfo(options_.Host.c_str(), port.c_str(), &hints, &ai) != 0 || !ai)
    throw EUsageError("cannot listen on " + options_.Host + ":" + port + ": unknown address");
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  if (ai->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  if (log_) flags |= MHD_USE_ERROR_LOG;
  // https: the certificate chain and key in PEM, served through GnuTLS
  // (without them the list of options below ends at once).
  const bool tls = !options_.TlsCertPem.empty();
  if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    freeaddrinfo(ai);
    throw EUsageError("this libmicrohttpd has no TLS: --tls-cert cannot be served");
  }
  if (tls) flags |= MHD_USE_TLS;
  MHD_OptionItem tlsOptions[] = {
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(options_.TlsCertPem.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options_.TlsKeyPem.c_str())},
      {MHD_OPTION_END, 0, nullptr}};
  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(options_.Port), &TCallbacks::Accept, this, &TCallbacks::Access, this,
      MHD_OPTION_SOCK_ADDR, ai->ai_addr,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options_.MaxConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(options_.PerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options_.RequestSeconds),
      MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(SOMAXCONN),
      MHD_OPTION_NOTIFY_COMPLETED, &TCallbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &TCallbacks::Notify, this,
      MHD_OPTION_ARRAY, tlsOptions,
      MHD_OPTION_END);
  freeaddrinfo(ai);
  if (!daemon_)
    throw EUsageError("cannot listen on " + options_.Host + ":" + port +
                      (tls ? ", or the TLS certificate and key are no pair" : ""));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  const int bound = info ? info->port : options_.Port;
  for (int i = 0; i < options_.Threads; ++i)
    workers_.emplace_back([this] {
      for (;;) {
        TRequest* r;
        {
          std::unique_lock lock(jobMu_);
          jobReady_.wait(lock, [this] { return workersStop_ || !jobs_.empty(); });
          if (jobs_.empty()) return;
          r = jobs_.front();
          jobs_.pop_front();
        }
        Work(r);
      }
    });
  watcher_ = std::thread([this] {
    // The watcher's own failure (memory) must not end the server; it
    // starts over after a pause.
    for (;;) {
      try {
        Watch();
        return;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
  return bound;
}

bool TXirWebServer::Suspect(const TGate& g) const {
  return g.LastRefusal != Clock::time_point{} && Clock::now() - g.LastRefusal < kRefusalMemory;
}

bool TXirWebServer::Trusted(const TGate& g) const {
  return g.LastSuccess != Clock::time_point{} && Clock::now() - g.LastSuccess < kSuccessMemory &&
         !Suspect(g);
}

// Whether a request may have a worker now. An address that attaches (a
// login, or credentials with no pooled attachment) is bounded apart, one at
// a time after a refused login; every request of an address and of a user
// name counts towards their shares; and the last workers go only to
// addresses that have none at work and no refused login behind them, so
// that a newcomer is served while others fill the rest.
bool TXirWebServer::CanStart(const TRequest* r, const TGate& g) const {
  const bool suspect = Suspect(g);
  if (r->Prepared.NeedsAttach && g.Attaching >= (suspect ? 1 : options_.AttachPerAddress)) return false;
  if (g.InFlight >= options_.WorkPerAddress) return false;
  auto user = userWork_.find(r->UserKey);
  if (user != userWork_.end() && user->second >= options_.WorkPerUser) return false;
  if (busy_ >= options_.Threads) return false;
  if (busy_ >= options_.Threads - options_.ReserveWorkers) {
    if (g.InFlight > 0 || suspect) return false;
    // Half of the reserve is for addresses that have been served lately: a
    // crowd of new addresses (whose refused logins Firebird answers only
    // after seconds) cannot take it all before the known ones return.
    if (!Trusted(g) && busy_ >= options_.Threads - options_.ReserveWorkers / 2) return false;
  }
  return true;
}

void TXirWebServer::Start(TRequest* r, TGate& g) {
  ++g.InFlight;
  if (r->Prepared.NeedsAttach) ++g.Attaching;
  ++userWork_[r->UserKey];
  ++busy_;
  r->Gated = true;
}

void TXirWebServer::StartWaiting(std::vector<TRequest*>& started) {
  // The addresses served lately first, then the others, each oldest first.
  for (int pass = 0; pass < 2; ++pass)
    for (auto it = waiting_.begin(); it != waiting_.end() && busy_ < options_.Threads;) {
      TRequest* w = *it;
      TGate& g = gates_[w->Address];
      if ((pass == 0 && !Trusted(g)) || !CanStart(w, g)) {
        ++it;
        continue;
      }
      it = waiting_.erase(it);
      --g.Waiting;
      Start(w, g);
      started.push_back(w);
    }
}

void TXirWebServer::Submit(TRequest* r) {
  r->UserKey = UpperCaseAscii(r->Prepared.User);
  {
    std::lock_guard lock(gateMu_);
    TGate& g = gates_[r->Address];
    if (!CanStart(r, g)) {
      if (g.Waiting >= kMaxWaitingPerAddress) {
        r->Prepared.Info.Outcome = "busy";
        r->Reply = TReply{503, "text/plain", "too many requests from this address wait for the database\n"};
        if (g.InFlight == 0 && g.Waiting == 0 && !Suspect(g) && !Trusted(g)) gates_.erase(r->Address);
        Finish(r);
        return;
      }
      ++g.Waiting;
      waiting_.push_back(r);
      return;
    }
    Start(r, g);
  }
  std::lock_guard lock(jobMu_);
  jobs_.push_back(r);
  jobReady_.notify_one();
}

// The service's way to the request's stream.
class TStreamSink : public TReplySink {
 public:
  TStreamSink(TXirWebServer& s, TXirWebServer::TRequest* r) : s_(s), r_(r) {}
  bool CanStream() const override;
  void Begin(const std::string& contentType) override { s_.BeginStream(r_, contentType); }
  void Write(std::string_view bytes) override { s_.WriteStream(r_, bytes); }

 private:
  TXirWebServer& s_;
  TXirWebServer::TRequest* r_;
};

bool TStreamSink::CanStream() const { return r_->Http11; }

void TXirWebServer::Work(TRequest* r) {
  if (r->Guard->Why() != TStatementGuard::TWhy::None) {
    // Its client left, or the server stops, while it waited its turn.
    r->Prepared.Info.Outcome = "cancelled";
    r->Reply = TReply{503, "text/plain", "cancelled\n"};
  } else {
    // A failure the service lets through (memory, above all) ends this
    // request with an error, never the worker or the server.
    try {
      TStreamSink sink(*this, r);
      r->Reply = service_.Run(r->Prepared, r->Guard.get(), &sink);
    } catch (const std::exception& e) {
      r->Prepared.Info.Outcome = "failed";
      r->Reply = TReply{500, "text/plain", std::string("the server could not complete the request: ") + e.what() + "\n"};
    }
  }
  if (r->Gated) {
    std::vector<TRequest*> next;
    {
      std::lock_guard lock(gateMu_);
      auto it = gates_.find(r->Address);
      if (it != gates_.end()) {
        TGate& g = it->second;
        --g.InFlight;
        if (r->Prepared.NeedsAttach) --g.Attaching;
        // A database name that opens nothing is a guess as a wrong
        // password is: the address waits its turn all the same.
        const std::string& outcome = r->Prepared.Info.Outcome;
        if (outcome == "refused" || outcome == "no-database") g.LastRefusal = Clock::now();
        else if (outcome == "ok") g.LastSuccess = Clock::now();
      }
      if (auto u = userWork_.find(r->UserKey); u != userWork_.end() && --u->second <= 0) userWork_.erase(u);
      --busy_;
      r->Gated = false;
      StartWaiting(next);
      if (it != gates_.end() && it->second.InFlight == 0 && it->second.Waiting == 0 && !Suspect(it->second) &&
          !Trusted(it->second))
        gates_.erase(it);
      // What the addresses that do not come back left behind goes now and
      // then, so that many addresses do not grow the table for good.
      if (Clock::now() - lastSweep_ > std::chrono::seconds(10)) {
        lastSweep_ = Clock::now();
        for (auto g = gates_.begin(); g != gates_.end();)
          g = g->second.InFlight == 0 && g->second.Waiting == 0 && !Suspect(g->second) && !Trusted(g->second)
                  ? gates_.erase(g)
                  : std::next(g);
      }
    }
    if (!next.empty()) {
      std::lock_guard lock(jobMu_);
      for (TRequest* w : next) jobs_.push_back(w);
      jobReady_.notify_all();
    }
  }
  if (r->Stream) EndStream(r);
  else Finish(r);
}

void TXirWebServer::Finish(TRequest* r) {
  // A reply held whole stays in memory until its client has read it, at
  // the client's pace: the whole server holds only so much of them. One
  // that does not fit is refused at once rather than kept waiting, since
  // waiting would hold both its bytes and a worker for as long as the
  // slow readers choose.
  if (!r->Reply.Streamed && !r->Reply.Body.empty()) {
    if (replies_.TryTake(r->Reply.Body.size(), true)) {
      r->ReplyCharged = r->Reply.Body.size();
    } else {
      // The error page, as for a result over the reply limit: the
      // module shows its message to the user.
      r->Prepared.Info.Outcome = "busy";
      r->Reply = TReply{200, "text/plain; charset=windows-1252",
                        ErrorPage("The server holds its limit of " + std::to_string(options_.ReplyMemory) +
                                  " bytes of replies for their clients; try again shortly")};
    }
  }
  r->Ready = true;
  {
    std::lock_guard lock(watchMu_);
    working_.erase(r);
    r->InWorker = false;
  }
  // From here on the event thread owns the request again.
  MHD_resume_connection(r->Connection);
}

void TXirWebServer::BeginStream(TRequest* r, const std::string& contentType) {
  auto st = std::make_shared<TReplyStream>();
  st->Connection = r->Connection;
  r->StreamType = contentType;
  r->Stream = std::move(st);
  // The event thread queues the response; the request stays the worker's
  // until EndStream.
  MHD_resume_connection(r->Connection);
}

void TXirWebServer::WriteStream(TRequest* r, std::string_view bytes) {
  TReplyStream& st = *r->Stream;
  const auto stall = std::chrono::seconds(options_.StallSeconds);
  bool resume = false;
  {
    std::unique_lock lock(st.Mu);
    st.LastTaken = Clock::now();
    for (;;) {
      if (st.Gone) {
        r->Guard->Cancel(TStatementGuard::TWhy::ClientGone);
        throw EReplyCut("the client has gone");
      }
      if (r->Guard->Why() != TStatementGuard::TWhy::None) throw EReplyCut("the statement was cancelled");
      if (st.Buf.size() - st.Off < kStreamBuffer) break;
      if (Clock::now() - st.LastTaken > stall) {
        // Holding the statement, its transaction and its attachment for a
        // client that reads nothing is not on.
        r->Guard->Cancel(TStatementGuard::TWhy::SlowClient);
        throw EReplyCut("the client takes no reply data");
      }
      st.Taken.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (st.Off > 0) {
      st.Buf.erase(0, st.Off);
      st.Off = 0;
    }
    st.Buf.append(bytes);
    if (st.Parked) {
      st.Parked = false;
      resume = true;
    }
  }
  if (resume) MHD_resume_connection(st.Connection);
}

void TXirWebServer::EndStream(TRequest* r) {
  TReplyStream& st = *r->Stream;
  const bool whole = r->Reply.Streamed;
  Log(*r, 200, !whole);
  bool resume = false;
  {
    std::lock_guard lock(st.Mu);
    (whole ? st.Done : st.Cut) = true;
    if (st.Parked) {
      st.Parked = false;
      resume = true;
    }
  }
  MHD_Connection* connection = st.Connection;
  bool orphan;
  {
    std::lock_guard lock(watchMu_);
    working_.erase(r);
    r->InWorker = false;
    orphan = r->Orphan;
  }
  // A parked connection cannot complete, so r lives until it is resumed;
  // an orphan was never parked.
  if (orphan) delete r;
  if (resume) MHD_resume_connection(connection);
}

void TXirWebServer::Watch() {
  const auto deadline = std::chrono::seconds(options_.RequestSeconds);
  const auto statementLimit = std::chrono::seconds(options_.StatementSeconds);
  std::vector<pollfd> fds;
  std::vector<TRequest*> reqs;
  for (;;) {
    {
      std::unique_lock lock(stopMu_);
      if (stopCv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) return;
    }
    std::lock_guard lock(watchMu_);
    const auto now = Clock::now();
    // A request whose head and body have not come in time: its socket is
    // shut, and the event thread closes the connection.
    for (TConn* c : conns_)
      if (c->Reading && !c->Shut && c->Fd >= 0 && now - c->Since > deadline) {
        ::shutdown(c->Fd, SHUT_RDWR);
        c->Shut = true;
      }
    fds.clear();
    reqs.clear();
    for (TRequest* r : working_) {
      if (r->Guard->Running() > statementLimit) r->Guard->Cancel(TStatementGuard::TWhy::Timeout);
      // The server heeds a cancel only between its steps; a prepare of a
      // large statement is one step, so past a grace the connection is cut.
      if (r->Guard->Running() > statementLimit + kAbortGrace) r->Guard->Abort();
      // A streamed reply whose connection has closed: its statement ends
      // now, not at its next bytes.
      if (r->Orphan) r->Guard->Cancel(TStatementGuard::TWhy::ClientGone);
      if (r->Conn && r->Conn->Fd >= 0) {
        fds.push_back(pollfd{r->Conn->Fd, POLLRDHUP, 0});
        reqs.push_back(r);
      }
    }
    // A client that has gone takes its statement with it.
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0)
      for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
          reqs[i]->Guard->Cancel(TStatementGuard::TWhy::ClientGone);
  }
}

void TXirWebServer::Run() {
  {
    std::unique_lock lock(stopMu_);
    stopCv_.wait(lock, [this] { return stopping_; });
  }
  std::lock_guard shutdown(shutdownMu_);
  if (!daemon_) return;
  MHD_quiesce_daemon(daemon_);
  service_.StopWaiting();
  const auto stopAsked = Clock::now();
  // Requests under way end now: running statements are cancelled, waiting
  // ones answered without running.
  for (;;) {
    std::vector<TRequest*> waiting;
    {
      std::lock_guard lock(gateMu_);
      waiting.assign(waiting_.begin(), waiting_.end());
      waiting_.clear();
      for (auto& [address, g] : gates_) g.Waiting = 0;
    }
    for (TRequest* r : waiting) {
      r->Prepared.Info.Outcome = "cancelled";
      r->Reply = TReply{503, "text/plain", "the server is stopping\n"};
      Finish(r);
    }
    {
      std::lock_guard lock(watchMu_);
      for (TRequest* r : working_) {
        r->Guard->Cancel(TStatementGuard::TWhy::Stopping);
        // A call that a cancel does not stop (a long prepare) is cut.
        if (Clock::now() - stopAsked > kAbortGrace) r->Guard->Abort();
      }
      if (working_.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard lock(jobMu_);
    workersStop_ = true;
  }
  jobReady_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  if (watcher_.joinable()) watcher_.join();
  MHD_stop_daemon(daemon_);  // closes every connection, slow ones included
  daemon_ = nullptr;
}

void TXirWebServer::Stop() {
  std::lock_guard lock(stopMu_);
  stopping_ = true;
  stopCv_.notify_all();
}

void TXirWebServer::Log(const TRequest& r, int status, bool cut) try {
  if (!log_) return;
  const TRequestInfo& info = r.Prepared.Info;
  char dur[32];
  std::snprintf(dur, sizeof dur, "%.1f", MsSince(r.T0));
  std::string line = TimeStamp() + " " + (r.Peer.empty() ? std::string("?") : r.Peer) + " " +
                     LogField(r.Method) + " " + LogField(r.Path) + " db=" + LogField(info.Database) +
                     " user=" + LogField(info.User) + " kind=" + info.Kind +
                     " status=" + std::to_string(status) + " " + info.Outcome;
  // A streamed reply that failed after its first bytes: the client got a
  // reply cut short, and only this line tells why.
  if (cut) line += " cut";
  if (info.Rows >= 0) line += " rows=" + std::to_string(info.Rows);
  line += " ms=";
  line += dur;
  line += '\n';
  std::lock_guard lock(logMu_);
  *log_ << line << std::flush;
} catch (const std::exception&) {
  // A line that cannot be made costs that line only.
}

}  // namespace carvina
