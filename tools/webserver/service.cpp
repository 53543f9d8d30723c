#include "tools/webserver/service.h"

#include <zlib.h>

#include "platform/db/packet_binary.h"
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
  return l;
}

TReply BadRequest(const EBadRequest& e, TRequestInfo& info) {
  info.Outcome = "bad";
  return TReply{400, "text/plain", e.Message() + "\n"};
}

TReply Busy(const EPoolBusy& e, TRequestInfo& info) {
  info.Outcome = "busy";
  return TReply{503, "text/plain", e.Message() + "\n"};
}

TReply ErrorReply(const std::string& message, TRequestInfo& info) {
  info.Outcome = "error";
  return TReply{200, "text/html; charset=windows-1252", ErrorPage(message)};
}

bool ParseFlag(const std::string& name, const std::string& v) {
  const std::string lower = LowerCaseAscii(v);
  if (lower == "true") return true;
  if (lower == "false") return false;
  throw EBadRequest("field " + name + " must be true or false");
}

}  // namespace

std::string ZlibCompress(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                     Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw ECarvina("ECarvina", "compression failed (zlib " + std::to_string(rc) + ")");
  out.resize(size);
  return out;
}

TXirService::TXirService(TAttachmentFactory& factory, const TServerOptions& options)
    : factory_(factory), options_(options), pool_(factory, LimitsOf(options)) {}

std::string TXirService::Resolve(const std::string& database) const {
  auto it = options_.Aliases.find(database);
  return it == options_.Aliases.end() ? database : it->second;
}

TReply TXirService::Login(std::string_view body, TRequestInfo& info) {
  info.Kind = "login";
  try {
    TFormFields f = DecodeFormBody(body);
    const std::string& db = RequiredField(f, "db");
    const std::string& user = RequiredField(f, "u");
    const std::string& password = RequiredField(f, "p");
    info.Database = db;
    info.User = user;
    try {
      // Always a new attach: the answer is the database's, made now.
      TAttachmentPool::TLease lease = pool_.Acquire(Resolve(db), user, password, true);
    } catch (const Exception&) {
      info.Outcome = "refused";
      return TReply{200, "text/plain", "false"};
    }
    info.Outcome = "ok";
    return TReply{200, "text/plain", "true"};
  } catch (const EBadRequest& e) {
    return BadRequest(e, info);
  } catch (const EPoolBusy& e) {
    return Busy(e, info);
  }
}

TReply TXirService::Sql(std::string_view body, TRequestInfo& info) {
  try {
    TFormFields f = DecodeFormBody(body);
    const bool compressed = ParseFlag("z", RequiredField(f, "z"));
    const std::string& db = RequiredField(f, "db");
    const std::string& user = RequiredField(f, "u");
    const std::string& password = RequiredField(f, "p");
    const std::string& sql = RequiredField(f, "q");
    info.Database = db;
    info.User = user;
    const bool select = IsSelectStatement(sql);
    info.Kind = select ? "select" : "exec";
    const std::string database = Resolve(db);

    for (int attempt = 0;; ++attempt) {
      TAttachmentPool::TLease lease;
      try {
        // A retry after a lost attachment attaches anew: the idle ones of
        // this key died with it.
        lease = pool_.Acquire(database, user, password, attempt > 0);
      } catch (const EPoolBusy&) {
        throw;
      } catch (const Exception& e) {
        info.Outcome = "refused";
        return TReply{200, "text/html; charset=windows-1252", ErrorPage(e.Message())};
      }
      try {
        if (select) {
          TPacketPtr packet = lease->Select(sql);
          info.Rows = static_cast<long long>(packet->RowCount());
          std::string bytes = WritePacket(*packet, options_.PacketFormat);
          info.Outcome = "ok";
          if (compressed) return TReply{200, "application/octet-stream", ZlibCompress(bytes)};
          return TReply{200, options_.PacketFormat == dfBinary ? "application/octet-stream" : "text/xml",
                        std::move(bytes)};
        }
        lease->Execute(sql);
        info.Outcome = "ok";
        return TReply{200, "text/plain", "OK"};
      } catch (const Exception& e) {
        if (factory_.IsConnectionLost(e)) {
          // The server went away under this attachment: a new one, once.
          lease.Drop();
          if (attempt == 0) continue;
        }
        return ErrorReply(e.Message(), info);
      }
    }
  } catch (const EBadRequest& e) {
    return BadRequest(e, info);
  } catch (const EPoolBusy& e) {
    return Busy(e, info);
  }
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
  j += field("busy", static_cast<long long>(s.Busy), true);
  j += "}\n";
  return j;
}

}  // namespace carvina
