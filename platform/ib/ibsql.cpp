#include "platform/ib/ibsql.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/datetime.h"

namespace carvina {

namespace {

// Day 0 of TDateTime (30 Dec 1899) in the server's day count (days since
// 17 Nov 1858).
constexpr int kDateOffset = 15018;
constexpr double kTimeUnitsPerDay = 864000000.0;  // 1/10 000 s

// A fetch reads this many blobs in line before it opens further
// attachments for the rest: for a few blobs the attachments cost more
// than they save.
constexpr size_t kBlobsInLine = 64;
// Rows fetched ahead of the one waiting for its blobs.
constexpr size_t kWindowRows = 2048;

enum TColKind {
  kNull, kShort, kLong, kInt64, kBcdShort, kBcdLong, kBcdInt64, kFloat, kDouble,
  kText, kVarying, kDate, kTime, kTimestamp, kBool, kBlob
};

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// Bytes per character of a character set id, for sizes in characters.
int BytesPerChar(int charset) {
  switch (charset) {
    case 3: return 3;                      // UNICODE_FSS
    case 4: return 4;                      // UTF8
    case 5: case 6: case 44: case 56: case 57: case 64: return 2;  // SJIS, EUCJ, KSC, BIG5, GB2312, ...
    case 67: case 68: return 4;            // GB18030, GBK-like sets up to 4
    default: return 1;
  }
}

TDateTime DecodeDateTime(ISC_DATE date, ISC_TIME time) {
  return JoinDateTime(static_cast<double>(date) - kDateOffset,
                      static_cast<double>(time) / kTimeUnitsPerDay);
}

void EncodeDateTime(TDateTime dt, ISC_DATE& date, ISC_TIME& time) {
  const TDayAndTime split = SplitDateTime(dt);
  date = static_cast<ISC_DATE>(split.day + kDateOffset);
  time = static_cast<ISC_TIME>(split.msec * 10);
}

// "-12.50" for -1250 with scale -2, without allocating.
size_t FormatDecimal(int64_t v, int scale, char* out) {
  char digits[24];
  int n = 0;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int decimals = -scale;
  while (n <= decimals) digits[n++] = '0';
  size_t len = 0;
  if (v < 0) out[len++] = '-';
  for (int i = n - 1; i >= 0; --i) {
    out[len++] = digits[i];
    if (i == decimals && decimals > 0) out[len++] = '.';
  }
  return len;
}


// The whole contents of a blob, in the given attachment and transaction;
// false with the server's error in st.
bool ReadBlobInto(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id, std::string& buf, TFbStatus& st) {
  const TFbApi& api = FbApi();
  TFbBlobHandle blob;
  api.openBlob2(st.v, db, tr, blob.Ptr(), &id, 0, nullptr);
  if (st.Failed()) return false;
  size_t len = 0;
  constexpr size_t kChunk = 32768;
  for (;;) {
    if (buf.size() < len + kChunk) buf.resize(len + kChunk);
    unsigned short got = 0;
    ISC_STATUS r = api.getSegment(st.v, blob.Ptr(), &got, static_cast<unsigned short>(kChunk), buf.data() + len);
    if (r == isc_segstr_eof) break;
    if (r != 0 && r != isc_segment) return false;
    len += got;
  }
  buf.resize(len);
  TFbStatus closeSt;
  FbApi().closeBlob(closeSt.v, blob.Ptr());
  *blob.Ptr() = 0;
  return true;
}

// A blob stored in a table carries its table's relation id in the low half
// of the high word; a computed (temporary) blob has none and is known only
// to the transaction that made it.
bool IsStoredBlob(const ISC_QUAD& id) { return (id.gds_quad_high & 0xFFFF) != 0; }

// Blob contents read beside a fetch, over a few attachments of their own,
// so that the two round trips of each blob (open, first segment) no longer
// come one after another. It relies on what the server keeps for an active
// snapshot transaction: the record versions it sees and their blobs stay,
// whatever other clients update or delete, so a stored blob's id names the
// same bytes through any attachment until the fetch's transaction ends.
// Every job the pool does not do (an attachment refused, a blob refused, a
// job nobody has reached yet) goes back to the fetch, which reads it in its
// own transaction.
class TBlobReadPool {
 public:
  TBlobReadPool(const TIBDatabase& db, int attachments) : alive_(attachments) {
    for (int i = 0; i < attachments; ++i) threads_.emplace_back([this, &db] { Work(db); });
  }
  ~TBlobReadPool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  TBlobReadPool(const TBlobReadPool&) = delete;
  TBlobReadPool& operator=(const TBlobReadPool&) = delete;

  // Jobs are numbered 0, 1, ... in the order submitted, and taken in it.
  size_t Submit(const ISC_QUAD& id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(Job{id, kQueued, {}});
    }
    wake_.notify_one();
    return submitted_++;
  }

  // True with job `index`'s bytes; false when the caller reads it itself.
  bool Take(size_t index, std::string& bytes) {
    std::unique_lock<std::mutex> lock(mu_);
    Job& j = jobs_[index - base_];
    // Nobody has it yet: reading it at once is quicker than waiting.
    if (j.state == kQueued) j.state = kFailed;
    done_.wait(lock, [&] { return j.state == kRead || j.state == kFailed; });
    const bool ok = j.state == kRead;
    if (ok) bytes.swap(j.bytes);
    // Every job up to this one is taken: the queue keeps only those ahead.
    while (base_ <= index) {
      jobs_.pop_front();
      ++base_;
    }
    return ok;
  }

 private:
  enum TState { kQueued, kReading, kRead, kFailed };
  struct Job {
    ISC_QUAD id;
    TState state = kQueued;
    std::string bytes;
  };

  void Work(const TIBDatabase& db) {
    const TFbApi& api = FbApi();
    isc_db_handle att = 0;
    isc_tr_handle tr = 0;
    try {
      att = db.AttachAnother();
      // Read-only snapshot: blobs are all it reads.
      static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
      TFbStatus st;
      api.startTransaction(st.v, &tr, 1, &att, static_cast<unsigned short>(sizeof tpb), tpb);
      if (st.Failed()) tr = 0;
    } catch (...) {
      // Refused: the fetch reads this attachment's share itself.
      tr = 0;
    }
    std::string buf;
    while (tr) {
      size_t index;
      ISC_QUAD id;
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return stop_ || std::max(next_, base_) < base_ + jobs_.size(); });
        if (stop_) break;
        index = std::max(next_, base_);
        next_ = index + 1;
        Job& j = jobs_[index - base_];
        if (j.state != kQueued) continue;
        j.state = kReading;
        id = j.id;
      }
      TFbStatus st;
      const bool ok = ReadBlobInto(&att, &tr, id, buf, st);
      {
        std::lock_guard<std::mutex> lock(mu_);
        Job& j = jobs_[index - base_];
        j.state = ok ? kRead : kFailed;
        if (ok) j.bytes.swap(buf);
      }
      done_.notify_all();
      // A refusal is rarely the blob's alone (no right on its table, the
      // attachment gone): this attachment takes no further job.
      if (!ok) break;
    }
    TFbStatus st;
    if (tr) api.rollbackTransaction(st.v, &tr);
    if (att) api.detachDatabase(st.v, &att);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The last one out hands every job still queued back to the fetch.
      if (--alive_ == 0)
        for (Job& j : jobs_)
          if (j.state == kQueued) j.state = kFailed;
    }
    done_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  size_t base_ = 0;       // number of jobs_.front()
  size_t next_ = 0;       // next job for an attachment
  size_t submitted_ = 0;  // the fetch's thread only
  int alive_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::string ConvertNamedParams(const std::string& sql, std::vector<std::string>& names) {
  names.clear();
  std::string out;
  out.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // Quoted text, a doubled quote inside included, copied as it is.
      size_t end = sql.find(c, i + 1);
      end = end == std::string::npos ? n : end + 1;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      end = end == std::string::npos ? n : end;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      out += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(sql[i + 1]))) {
      size_t b = i + 1, e = b;
      while (e < n && IsNameChar(static_cast<unsigned char>(sql[e]))) ++e;
      names.push_back(sql.substr(b, e - b));
      out += '?';
      i = e;
    } else {
      if (c == '?') names.emplace_back();
      out += c;
      ++i;
    }
  }
  return out;
}

struct TIBSQL::TColumn {
  TColKind kind = kNull;
  int scale = 0;
  int len = 0;
  size_t offset = 0;
  bool required = false;
};

struct TIBSQL::TInput {
  ISC_SHORT type = 0, subType = 0, scale = 0, len = 0;
  short ind = 0;
  int64_t i64 = 0;
  double dbl = 0;
  ISC_DATE date = 0;
  ISC_TIME time = 0;
  ISC_TIMESTAMP ts{};
  short sh = 0;
  FB_BOOLEAN boolean = 0;
  ISC_QUAD quad{};
  std::string text;
};

TIBSQL::TIBSQL(TIBDatabase& db, TIBTransaction& tr)
    : db_(db), tr_(tr), dialect_(static_cast<unsigned short>(db.SQLDialect())) {}

TIBSQL::~TIBSQL() = default;

void TIBSQL::Free() {
  stmt_.Release();
  out_.reset();
  in_.reset();
}

void TIBSQL::Prepare(const std::string& sql) {
  db_.CheckActive();
  tr_.CheckInTransaction();
  Free();
  const TFbApi& api = FbApi();
  std::string text = ConvertNamedParams(sql, names_);
  TFbStatus st;
  api.dsqlAllocateStatement(st.v, db_.Handle(), stmt_.Ptr());
  CheckStatus(st);
  out_ = AllocXSQLDA(16);
  // A length of 0 makes the client read up to the NUL: longer texts than
  // the length field holds still go whole.
  unsigned short length = text.size() <= 0xFFFF ? static_cast<unsigned short>(text.size()) : 0;
  api.dsqlPrepare(st.v, tr_.Handle(), stmt_.Ptr(), length, text.c_str(), dialect_, out_.get());
  CheckStatus(st);
  if (out_->sqld > out_->sqln) {
    out_ = AllocXSQLDA(out_->sqld);
    api.dsqlDescribe(st.v, stmt_.Ptr(), dialect_, out_.get());
    CheckStatus(st);
  }
  in_ = AllocXSQLDA(16);
  api.dsqlDescribeBind(st.v, stmt_.Ptr(), dialect_, in_.get());
  CheckStatus(st);
  if (in_->sqld > in_->sqln) {
    in_ = AllocXSQLDA(in_->sqld);
    api.dsqlDescribeBind(st.v, stmt_.Ptr(), dialect_, in_.get());
    CheckStatus(st);
  }
  inputs_.assign(static_cast<size_t>(in_->sqld), TInput{});
  for (int i = 0; i < in_->sqld; ++i) {
    const XSQLVAR& v = in_->sqlvar[i];
    TInput& in = inputs_[static_cast<size_t>(i)];
    in.type = static_cast<ISC_SHORT>(v.sqltype & ~1);
    in.subType = v.sqlsubtype;
    in.scale = v.sqlscale;
    in.len = v.sqllen;
  }
  SetupOutput();
}

void TIBSQL::SetupOutput() {
  const int n = out_->sqld;
  cols_.assign(static_cast<size_t>(n), TColumn{});
  size_t size = 0;
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = out_->sqlvar[i];
    TColumn& c = cols_[static_cast<size_t>(i)];
    c.scale = v.sqlscale;
    c.len = v.sqllen;
    c.required = (v.sqltype & 1) == 0;
    // Every column gets a null indicator, so one test serves them all.
    v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
    size_t bytes = static_cast<size_t>(v.sqllen);
    switch (v.sqltype & ~1) {
      case SQL_SHORT: c.kind = v.sqlscale < 0 ? kBcdShort : kShort; break;
      case SQL_LONG: c.kind = v.sqlscale < 0 ? kBcdLong : kLong; break;
      case SQL_INT64: c.kind = v.sqlscale < 0 ? kBcdInt64 : kInt64; break;
      case SQL_FLOAT: c.kind = kFloat; break;
      case SQL_DOUBLE: case SQL_D_FLOAT: c.kind = kDouble; break;
      case SQL_TEXT: c.kind = kText; break;
      case SQL_VARYING: c.kind = kVarying; bytes += 2; break;
      case SQL_TYPE_DATE: c.kind = kDate; break;
      case SQL_TYPE_TIME: c.kind = kTime; break;
      case SQL_TIMESTAMP: c.kind = kTimestamp; break;
      case SQL_BOOLEAN: c.kind = kBool; break;
      case SQL_BLOB: c.kind = kBlob; break;
      default: c.kind = kNull; break;  // arrays and the like come as nulls
    }
    size = (size + 7) & ~size_t{7};
    c.offset = size;
    size += bytes;
  }
  outBuf_.assign(size + 8, 0);
  outInd_.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = out_->sqlvar[i];
    v.sqldata = outBuf_.data() + cols_[static_cast<size_t>(i)].offset;
    v.sqlind = &outInd_[static_cast<size_t>(i)];
  }
}

void TIBSQL::Bind(const TParams& params) {
  const size_t refs = names_.size();
  const bool byPosition = static_cast<size_t>(params.Count()) == refs;
  for (int i = 0; i < in_->sqld; ++i) {
    const TParam* p = nullptr;
    const size_t ui = static_cast<size_t>(i);
    if (byPosition || ui >= refs || names_[ui].empty()) {
      if (i < params.Count()) p = &params[i];
    } else {
      p = const_cast<TParams&>(params).FindParam(names_[ui]);
      if (!p) throw EIBClientError("Parameter " + names_[ui] + " not found");
    }
    BindValue(i, p);
  }
}

void TIBSQL::WriteBlob(TInput& in, const std::string& bytes) {
  const TFbApi& api = FbApi();
  TFbBlobHandle blob;
  TFbStatus st;
  in.quad = ISC_QUAD{};
  api.createBlob2(st.v, db_.Handle(), tr_.Handle(), blob.Ptr(), &in.quad, 0, nullptr);
  CheckStatus(st);
  size_t pos = 0;
  while (pos < bytes.size()) {
    unsigned short chunk = static_cast<unsigned short>(std::min<size_t>(bytes.size() - pos, 32768));
    api.putSegment(st.v, blob.Ptr(), chunk, bytes.data() + pos);
    CheckStatus(st);
    pos += chunk;
  }
  blob.Close();
}

void TIBSQL::BindValue(int index, const TParam* p) {
  XSQLVAR& v = in_->sqlvar[index];
  TInput& in = inputs_[static_cast<size_t>(index)];
  v.sqlind = &in.ind;
  v.sqlscale = 0;
  in.ind = 0;
  if (!p || p->IsNull()) {
    BindNull(v, in);
    return;
  }
  const TVariant& val = p->Value();
  if (val.GetKind() == TVariant::vkString || in.type == SQL_BLOB) {
    BindText(v, in, *p);
    return;
  }
  BindScalar(v, in, *p);
}

void TIBSQL::BindNull(XSQLVAR& v, TInput& in) {
  // The described type with a zeroed buffer: nothing for the client to
  // convert, whatever the column.
  in.ind = -1;
  in.text.assign(static_cast<size_t>(in.len) + 2, '\0');
  v.sqltype = static_cast<ISC_SHORT>(in.type | 1);
  v.sqlsubtype = in.subType;
  v.sqlscale = in.scale;
  v.sqllen = in.len;
  v.sqldata = in.text.data();
}

// A string value, or any value into a blob column (as its text).
void TIBSQL::BindText(XSQLVAR& v, TInput& in, const TParam& p) {
  std::string s = p.Value().AsString();
  if (in.type == SQL_BLOB) {
    WriteBlob(in, s);
    v.sqltype = SQL_BLOB | 1;
    v.sqlsubtype = in.subType;
    v.sqllen = sizeof(ISC_QUAD);
    v.sqldata = reinterpret_cast<char*>(&in.quad);
    return;
  }
  if (s.size() > 32767) throw EIBClientError("Parameter value too long: " + p.Name());
  in.text = std::move(s);
  v.sqltype = SQL_TEXT | 1;
  v.sqlsubtype = (in.type == SQL_TEXT || in.type == SQL_VARYING) ? in.subType : 0;
  v.sqllen = static_cast<ISC_SHORT>(in.text.size());
  v.sqldata = in.text.data();
}

// Numbers, dates and booleans, each in the type the client converts from.
void TIBSQL::BindScalar(XSQLVAR& v, TInput& in, const TParam& p) {
  const TVariant& val = p.Value();
  v.sqlsubtype = 0;
  switch (val.GetKind()) {
    case TVariant::vkInteger:
    case TVariant::vkInt64:
      if (in.type == SQL_BOOLEAN) {
        in.boolean = val.AsInt64() != 0;
        v.sqltype = SQL_BOOLEAN | 1;
        v.sqllen = 1;
        v.sqldata = reinterpret_cast<char*>(&in.boolean);
      } else {
        in.i64 = val.AsInt64();
        v.sqltype = SQL_INT64 | 1;
        v.sqllen = 8;
        v.sqldata = reinterpret_cast<char*>(&in.i64);
      }
      break;
    case TVariant::vkCurrency:
      in.i64 = std::llround(val.AsDouble() * 10000.0);
      v.sqltype = SQL_INT64 | 1;
      v.sqlscale = -4;
      v.sqllen = 8;
      v.sqldata = reinterpret_cast<char*>(&in.i64);
      break;
    case TVariant::vkDouble:
      in.dbl = val.AsDouble();
      v.sqltype = SQL_DOUBLE | 1;
      v.sqllen = 8;
      v.sqldata = reinterpret_cast<char*>(&in.dbl);
      break;
    case TVariant::vkDate: {
      ISC_DATE d;
      ISC_TIME t;
      EncodeDateTime(val.AsDateTime(), d, t);
      if (p.DataType() == ftDate) {
        in.date = d;
        v.sqltype = SQL_TYPE_DATE | 1;
        v.sqllen = sizeof(ISC_DATE);
        v.sqldata = reinterpret_cast<char*>(&in.date);
      } else if (p.DataType() == ftTime) {
        in.time = t;
        v.sqltype = SQL_TYPE_TIME | 1;
        v.sqllen = sizeof(ISC_TIME);
        v.sqldata = reinterpret_cast<char*>(&in.time);
      } else {
        in.ts.timestamp_date = d;
        in.ts.timestamp_time = t;
        v.sqltype = SQL_TIMESTAMP | 1;
        v.sqllen = sizeof(ISC_TIMESTAMP);
        v.sqldata = reinterpret_cast<char*>(&in.ts);
      }
      break;
    }
    case TVariant::vkBoolean:
      if (in.type == SQL_BOOLEAN) {
        in.boolean = val.AsBoolean() ? 1 : 0;
        v.sqltype = SQL_BOOLEAN | 1;
        v.sqllen = 1;
        v.sqldata = reinterpret_cast<char*>(&in.boolean);
      } else {
        in.sh = val.AsBoolean() ? 1 : 0;
        v.sqltype = SQL_SHORT | 1;
        v.sqllen = 2;
        v.sqldata = reinterpret_cast<char*>(&in.sh);
      }
      break;
    default:
      throw EIBClientError("Unsupported parameter value: " + p.Name());
  }
}

void TIBSQL::Execute() {
  if (!stmt_.Assigned()) throw EIBClientError("Statement not prepared");
  const TFbApi& api = FbApi();
  TFbStatus st;
  XSQLDA* in = in_->sqld > 0 ? in_.get() : nullptr;
  api.dsqlExecute(st.v, tr_.Handle(), stmt_.Ptr(), dialect_, in);
  CheckStatus(st);
}

void TIBSQL::ReadBlob(const ISC_QUAD& id, std::string& buf) {
  TFbStatus st;
  if (!ReadBlobInto(db_.Handle(), tr_.Handle(), id, buf, st)) CheckStatus(st);
}

// The packet's fields for the result columns: names, origins and the
// packet types of the described SQL types.
std::vector<TFieldDef> TIBSQL::ResultFieldDefs() const {
  const int n = out_->sqld;
  std::vector<TFieldDef> defs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const XSQLVAR& v = out_->sqlvar[i];
    const TColumn& c = cols_[static_cast<size_t>(i)];
    TFieldDef& d = defs[static_cast<size_t>(i)];
    d.Name.assign(v.aliasname, static_cast<size_t>(v.aliasname_length));
    if (v.relname_length > 0)
      d.Origin = std::string(v.relname, static_cast<size_t>(v.relname_length)) + "." +
                 std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
    d.Required = c.required;
    switch (c.kind) {
      case kShort: d.DataType = ftSmallint; break;
      case kLong: d.DataType = ftInteger; break;
      case kInt64: d.DataType = ftLargeint; break;
      case kBcdShort: d.DataType = ftBCD; d.Precision = 4; d.Scale = -c.scale; break;
      case kBcdLong: d.DataType = ftBCD; d.Precision = 9; d.Scale = -c.scale; break;
      case kBcdInt64: d.DataType = ftBCD; d.Precision = 18; d.Scale = -c.scale; break;
      case kFloat: case kDouble: d.DataType = ftFloat; break;
      case kText: case kVarying:
        d.DataType = ftString;
        d.Size = c.len / BytesPerChar(v.sqlsubtype & 0xFF);
        break;
      case kDate: d.DataType = ftDate; break;
      case kTime: d.DataType = ftTime; break;
      case kTimestamp: d.DataType = ftDateTime; break;
      case kBool: d.DataType = ftBoolean; break;
      case kBlob: d.DataType = v.sqlsubtype == 1 ? ftMemo : ftBlob; break;
      case kNull: d.DataType = ftString; break;
    }
  }
  return defs;
}

TPacketPtr TIBSQL::FetchAll(size_t maxBytes) {
  if (!HasResultSet()) throw EIBClientError("The statement does not return a result set");
  const TFbApi& api = FbApi();
  const int n = out_->sqld;

  TPacketBuilder b(ResultFieldDefs());
  TFbStatus st;
  XSQLDA* in = in_->sqld > 0 ? in_.get() : nullptr;
  api.dsqlExecute(st.v, tr_.Handle(), stmt_.Ptr(), dialect_, in);
  CheckStatus(st);
  const TColumn* cols = cols_.data();
  char dec[32];
  size_t bytes = 0;
  // Past the limit the cursor is closed and the fetch gives up.
  auto checkLimit = [&] {
    if (!maxBytes || bytes <= maxBytes) return;
    TFbStatus closeSt;
    api.dsqlFreeStatement(closeSt.v, stmt_.Ptr(), DSQL_close);
    throw EIBResultTooLarge("The result is larger than the limit of " + std::to_string(maxBytes) + " bytes");
  };
  // One row of the output area into the packet; blob(column, id) gives
  // the bytes of each blob that is not null.
  auto emit = [&](const char* base, const short* ind, auto&& blob) {
    b.BeginRow();
    for (int i = 0; i < n; ++i) {
      if (ind[i] < 0) continue;
      const TColumn& c = cols[i];
      const char* p = base + c.offset;
      const size_t col = static_cast<size_t>(i);
      switch (c.kind) {
        case kShort: { int16_t x; std::memcpy(&x, p, 2); b.SetInt(col, x); break; }
        case kLong: { int32_t x; std::memcpy(&x, p, 4); b.SetInt(col, x); break; }
        case kInt64: { int64_t x; std::memcpy(&x, p, 8); b.SetInt(col, x); break; }
        case kBcdShort: { int16_t x; std::memcpy(&x, p, 2); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
        case kBcdLong: { int32_t x; std::memcpy(&x, p, 4); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
        case kBcdInt64: { int64_t x; std::memcpy(&x, p, 8); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
        case kFloat: { float x; std::memcpy(&x, p, 4); b.SetFloat(col, x); break; }
        case kDouble: { double x; std::memcpy(&x, p, 8); b.SetFloat(col, x); break; }
        case kText: b.SetBytes(col, {p, static_cast<size_t>(c.len)}); break;
        case kVarying: {
          uint16_t len; std::memcpy(&len, p, 2);
          b.SetBytes(col, {p + 2, len});
          break;
        }
        case kDate: { ISC_DATE d; std::memcpy(&d, p, sizeof d); b.SetFloat(col, static_cast<double>(d) - kDateOffset); break; }
        case kTime: { ISC_TIME t; std::memcpy(&t, p, sizeof t); b.SetFloat(col, t / kTimeUnitsPerDay); break; }
        case kTimestamp: {
          ISC_TIMESTAMP ts; std::memcpy(&ts, p, sizeof ts);
          b.SetFloat(col, DecodeDateTime(ts.timestamp_date, ts.timestamp_time));
          break;
        }
        case kBool: b.SetInt(col, *p ? 1 : 0); break;
        case kBlob: {
          ISC_QUAD q; std::memcpy(&q, p, sizeof q);
          const std::string& bytesOfBlob = blob(col, q);
          bytes += bytesOfBlob.size();
          b.SetBytes(col, bytesOfBlob);
          break;
        }
        case kNull: break;
      }
    }
    b.EndRow();
    checkLimit();
    if (batchRows_ && b.RowCount() >= batchRows_) batchSink_(b.Finish());
  };
  auto serial = [&](size_t, const ISC_QUAD& q) -> const std::string& {
    ReadBlob(q, blobBuf_);
    return blobBuf_;
  };

  // The first blobs are read in line; a result with more of them has the
  // rest read over the pool, the rows waiting in a window of copies of the
  // output area until their blobs are in.
  std::vector<size_t> blobCols;
  for (int i = 0; i < n; ++i)
    if (cols[i].kind == kBlob) blobCols.push_back(static_cast<size_t>(i));
  const bool mayShare = !blobCols.empty() && blobReadAttachments_ > 0 && tr_.IsSnapshot();
  std::unique_ptr<TBlobReadPool> pool;
  size_t blobsInLine = 0;
  blobsReadBeside_ = 0;
  struct TWaiting {
    std::vector<char> out;
    std::vector<short> ind;
    std::vector<size_t> jobs;  // per blob column: a pool job, or kInLine
  };
  constexpr size_t kInLine = static_cast<size_t>(-1);
  std::deque<TWaiting> window;
  std::vector<TWaiting> spare;
  auto emitOldest = [&] {
    TWaiting& w = window.front();
    size_t k = 0;
    emit(w.out.data(), w.ind.data(), [&](size_t, const ISC_QUAD& q) -> const std::string& {
      const size_t job = w.jobs[k++];
      if (job != kInLine && pool->Take(job, blobBuf_)) ++blobsReadBeside_;
      else ReadBlob(q, blobBuf_);
      return blobBuf_;
    });
    spare.push_back(std::move(w));
    window.pop_front();
  };
  for (;;) {
    ISC_STATUS r = api.dsqlFetch(st.v, stmt_.Ptr(), dialect_, out_.get());
    if (r == 100) break;
    if (r != 0) CheckStatus(st);
    if (maxBytes) {
      bytes += static_cast<size_t>(n) * 16;
      for (int i = 0; i < n; ++i) {
        if (outInd_[static_cast<size_t>(i)] < 0) continue;
        const TColumn& c = cols[i];
        if (c.kind == kText) {
          bytes += static_cast<size_t>(c.len);
        } else if (c.kind == kVarying) {
          uint16_t len;
          std::memcpy(&len, outBuf_.data() + c.offset, 2);
          bytes += len;
        }
      }
      checkLimit();
    }
    if (!pool) {
      emit(outBuf_.data(), outInd_.data(), serial);
      if (mayShare) {
        for (size_t col : blobCols)
          if (outInd_[col] >= 0) ++blobsInLine;
        if (blobsInLine >= kBlobsInLine) pool = std::make_unique<TBlobReadPool>(db_, blobReadAttachments_);
      }
      continue;
    }
    TWaiting w;
    if (!spare.empty()) {
      w = std::move(spare.back());
      spare.pop_back();
    }
    w.out.assign(outBuf_.begin(), outBuf_.end());
    w.ind.assign(outInd_.begin(), outInd_.end());
    w.jobs.clear();
    for (size_t col : blobCols) {
      if (outInd_[col] < 0) continue;
      ISC_QUAD q;
      std::memcpy(&q, outBuf_.data() + cols[col].offset, sizeof q);
      w.jobs.push_back(IsStoredBlob(q) ? pool->Submit(q) : kInLine);
    }
    window.push_back(std::move(w));
    if (window.size() >= kWindowRows) emitOldest();
  }
  while (!window.empty()) emitOldest();
  pool.reset();
  TFbStatus closeSt;
  api.dsqlFreeStatement(closeSt.v, stmt_.Ptr(), DSQL_close);
  return b.Finish();
}

int TIBSQL::RowsAffected() {
  if (!stmt_.Assigned()) return 0;
  const char items[] = {isc_info_sql_records};
  char buf[64];
  TFbStatus st;
  FbApi().dsqlSqlInfo(st.v, stmt_.Ptr(), sizeof items, items, sizeof buf, buf);
  CheckStatus(st);
  if (buf[0] != isc_info_sql_records) return 0;
  const TFbApi& api = FbApi();
  int total = 0;
  const char* p = buf + 3;
  const char* end = buf + sizeof buf;
  while (p < end && *p != isc_info_end) {
    char tag = *p++;
    int len = static_cast<int>(api.vaxInteger(p, 2));
    p += 2;
    int value = static_cast<int>(api.vaxInteger(p, static_cast<short>(len)));
    p += len;
    if (tag == isc_info_req_update_count || tag == isc_info_req_delete_count ||
        tag == isc_info_req_insert_count)
      total += value;
  }
  return total;
}

}  // namespace carvina
