#include "tools/webserver/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace carvina {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Names and paths come from the client: control bytes are shown as "?" so
// that one request stays one line.
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A refused login makes its address wait its turn, one attach at a time,
// for this long.
constexpr auto kRefusalMemory = std::chrono::seconds(60);
// Requests from one address waiting for an attach; past this they get 503.
constexpr size_t kMaxWaitingPerAddress = 256;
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
  enum TRoute { Login, Sql, Stats, NotFound };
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
  bool Gated = false;     // holds an attach slot of its address
  bool TooLarge = false;
  TPreparedRequest Prepared;
  TReply Reply;
  std::shared_ptr<TStatementGuard> Guard = std::make_shared<TStatementGuard>();
};

struct TCallbacks {
  using TRequest = TXirWebServer::TRequest;
  using TConn = TXirWebServer::TConn;
  using TReplyStream = TXirWebServer::TReplyStream;

  static MHD_Result Queue(TRequest* r, TReply reply) {
    TXirWebServer& s = *r->Server;
    r->Answered = true;
    if (r->Conn) {
      std::lock_guard lock(s.watchMu_);
      r->Conn->Reading = false;
    }
    auto* body = new std::string(std::move(reply.Body));
    MHD_Response* res = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* p) { delete static_cast<std::string*>(p); }, body);
    if (!res) {
      delete body;
      return MHD_NO;
    }
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, reply.ContentType.c_str());
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    MHD_Result ok = MHD_queue_response(r->Connection, static_cast<unsigned>(reply.Status), res);
    MHD_destroy_response(res);
    if (r->Route != TRequest::Stats) {
      if (r->Prepared.Info.Outcome == "-") r->Prepared.Info.Outcome = reply.Status == 200 ? "ok" : "bad";
      s.Log(*r, reply.Status, false);
    }
    return ok;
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
    auto* s = static_cast<TXirWebServer*>(cls);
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
      // Any program name, and any base path before it.
      if (post && r->Path.size() > 7 && r->Path[0] == '/' && EndsWith(r->Path, "/login"))
        r->Route = TRequest::Login;
      else if (post && r->Path.size() > 5 && r->Path[0] == '/' && EndsWith(r->Path, "/sql"))
        r->Route = TRequest::Sql;
      else if (r->Method == "GET" && r->Path == "/stats")
        r->Route = TRequest::Stats;
      r->Prepared.Info.Kind = r->Route == TRequest::Login ? "login" : "-";
      if (r->Route == TRequest::NotFound) return Queue(r, Plain(404, "404"));
      // The module sends none; an inflated body would escape the limit.
      const char* enc = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_ENCODING);
      if (enc && strcasecmp(enc, "identity") != 0) {
        r->Prepared.Info.Outcome = "bad";
        return Queue(r, Plain(415, "content encodings are not accepted"));
      }
      const char* len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (len && std::strtoull(len, nullptr, 10) > s->options_.MaxBody) r->TooLarge = true;
      return MHD_YES;
    }
    if (*size > 0) {
      const size_t n = *size;
      *size = 0;
      // The rest of a body over the limit is read and dropped: the answer
      // can only go out once the body is in (the request deadline bounds it).
      if (r->Answered || r->TooLarge) return MHD_YES;
      if (r->Body.size() + n > s->options_.MaxBody) {
        r->Body.clear();
        r->Body.shrink_to_fit();
        r->TooLarge = true;
        return MHD_YES;
      }
      r->Body.append(data, n);
      return MHD_YES;
    }
    if (r->Answered) return MHD_YES;
    if (r->TooLarge) {
      r->Prepared.Info.Outcome = "bad";
      return Queue(r, Plain(400, "request body over the limit of " +
                                     std::to_string(s->options_.MaxBody) + " bytes"));
    }
    if (r->Stream && !r->StreamQueued) return QueueStream(r);
    if (r->Ready) return Queue(r, std::move(r->Reply));
    if (r->Route == TRequest::Stats) return Queue(r, TReply{200, "application/json", s->service_.StatsJson()});
    if (!r->Submitted) {
      r->Submitted = true;
      std::string body = std::move(r->Body);
      r->Prepared = s->service_.Prepare(r->Route == TRequest::Login, body);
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

  static void Notify(void* cls, MHD_Connection* c, void** socketContext,
                     MHD_ConnectionNotificationCode code) {
    auto* s = static_cast<TXirWebServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* conn = new TConn;
      if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
        conn->Fd = ci->connect_fd;
      if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        char host[INET6_ADDRSTRLEN] = "?";
        int port = 0;
        const sockaddr* sa = ci->client_addr;
        if (sa->sa_family == AF_INET) {
          auto* in = reinterpret_cast<const sockaddr_in*>(sa);
          inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
          port = ntohs(in->sin_port);
        } else if (sa->sa_family == AF_INET6) {
          auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
          inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
          port = ntohs(in6->sin6_port);
        }
        conn->Address = host;
        conn->Peer = conn->Address + ":" + std::to_string(port);
      }
      *socketContext = conn;
      std::lock_guard lock(s->watchMu_);
      s->conns_.insert(conn);
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* conn = static_cast<TConn*>(*socketContext);
      if (!conn) return;
      {
        std::lock_guard lock(s->watchMu_);
        s->conns_.erase(conn);
      }
      delete conn;
      *socketContext = nullptr;
    }
  }
};

TXirWebServer::TXirWebServer(TAttachmentFactory& factory, const TServerOptions& options,
                             std::ostream* log)
    : options_(options), service_(factory, options), log_(log) {}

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
      flags, static_cast<uint16_t>(options_.Port), nullptr, nullptr, &TCallbacks::Access, this,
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
  watcher_ = std::thread([this] { Watch(); });
  return bound;
}

void TXirWebServer::Submit(TRequest* r) {
  if (r->Prepared.NeedsAttach && r->Conn) {
    std::lock_guard lock(gateMu_);
    TGate& g = gates_[r->Address];
    const bool suspect = g.LastRefusal != Clock::time_point{} && Clock::now() - g.LastRefusal < kRefusalMemory;
    const int cap = suspect ? 1 : options_.AttachPerAddress;
    if (g.InFlight >= cap) {
      if (g.Waiting.size() >= kMaxWaitingPerAddress) {
        r->Prepared.Info.Outcome = "busy";
        r->Reply = TReply{503, "text/plain", "too many requests from this address wait for the database\n"};
        Finish(r);
        return;
      }
      g.Waiting.push_back(r);
      return;
    }
    ++g.InFlight;
    r->Gated = true;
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
    TStreamSink sink(*this, r);
    r->Reply = service_.Run(r->Prepared, r->Guard.get(), &sink);
  }
  if (r->Gated) {
    std::vector<TRequest*> next;
    {
      std::lock_guard lock(gateMu_);
      auto it = gates_.find(r->Address);
      if (it != gates_.end()) {
        TGate& g = it->second;
        --g.InFlight;
        if (r->Prepared.Info.Outcome == "refused") g.LastRefusal = Clock::now();
        const bool suspect = g.LastRefusal != Clock::time_point{} && Clock::now() - g.LastRefusal < kRefusalMemory;
        const int cap = suspect ? 1 : options_.AttachPerAddress;
        while (!g.Waiting.empty() && g.InFlight < cap) {
          TRequest* w = g.Waiting.front();
          g.Waiting.pop_front();
          ++g.InFlight;
          w->Gated = true;
          next.push_back(w);
        }
        if (g.InFlight == 0 && g.Waiting.empty() && !suspect) gates_.erase(it);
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
  // Requests under way end now: running statements are cancelled, waiting
  // ones answered without running.
  for (;;) {
    std::vector<TRequest*> waiting;
    {
      std::lock_guard lock(gateMu_);
      for (auto& [address, g] : gates_)
        for (TRequest* r : g.Waiting) waiting.push_back(r);
      for (auto& [address, g] : gates_) g.Waiting.clear();
    }
    for (TRequest* r : waiting) {
      r->Prepared.Info.Outcome = "cancelled";
      r->Reply = TReply{503, "text/plain", "the server is stopping\n"};
      Finish(r);
    }
    {
      std::lock_guard lock(watchMu_);
      for (TRequest* r : working_) r->Guard->Cancel(TStatementGuard::TWhy::Stopping);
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

void TXirWebServer::Log(const TRequest& r, int status, bool cut) {
  if (!log_) return;
  const TRequestInfo& info = r.Prepared.Info;
  char dur[32];
  std::snprintf(dur, sizeof dur, "%.1f", MsSince(r.T0));
  std::string line = TimeStamp() + " " + (r.Peer.empty() ? std::string("?") : r.Peer) + " " + r.Method +
                     " " + Printable(r.Path) + " db=" + Printable(info.Database) +
                     " user=" + Printable(info.User) + " kind=" + info.Kind +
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
}

}  // namespace carvina
