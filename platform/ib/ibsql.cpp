/*
 * Rewrites named parameters to "?", has the server describe the statement's columns and inputs,
 * binds values and runs it. Prepare comes first and fills the two descriptor areas, the reference
 * names and one buffer per input; Bind points the input area at those buffers, and Execute or
 * Fetch hands that area to the client. Fetch pushes rows into a sink, and FetchAll puts a packet
 * behind it, with a blob reader in between when that pays. Preparing again replaces the
 * descriptors and buffers, so values must then be bound anew.
 */
#include "platform/ib/ibsql.h"

#include <cmath>
#include <cstdint>

#include "platform/ib/blob_io.h"
#include "platform/ib/blob_readers.h"
#include "platform/sys/datetime.h"

namespace carvina {

namespace {

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// ISC_TIME counts ten-thousandths of a second, hence the factor 10: one second is 1000 ms and
// becomes 10000. The day number is shifted to the server's day zero.
void EncodeDateTime(TDateTime dt, ISC_DATE& date, ISC_TIME& time) {
  const TDayAndTime split = SplitDateTime(dt);
  date = static_cast<ISC_DATE>(split.day + kFbDateOffset);
  time = static_cast<ISC_TIME>(split.msec * 10);
}

}  // namespace

// One pass that either copies a stretch whole or replaces one reference. "A = :X and B = ?"
// becomes "A = ? and B = ?" with names "X" and "". A repeated name is listed once per reference.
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
      // A doubled quote needs no case of its own: 'it''s' is copied as two adjoining stretches,
      // 'it' and 's'. Text with no closing quote runs to the end.
      end = end == std::string::npos ? n : end + 1;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      // The line break itself is left for the next round, which copies it as a plain character.
      end = end == std::string::npos ? n : end;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Both colons are taken at once; otherwise the second could be read as the start of a name.
      out += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(sql[i + 1]))) {
      size_t b = i + 1, e = b;
      while (e < n && IsNameChar(static_cast<unsigned char>(sql[e]))) ++e;
      names.push_back(sql.substr(b, e - b));
      out += '?';
      i = e;
    } else {
      // The empty name keeps the list in step with the server's numbering of "?".
      if (c == '?') names.emplace_back();
      out += c;
      ++i;
    }
  }
  return out;
}

// Storage for one input: what the server described, then one buffer for each form a value can be
// sent in. The XSQLVAR points straight into it, so it must neither move nor be freed between Bind
// and the run. The vector is sized in Prepare alone for that reason.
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
  // sqld is the number of columns the statement has, sqln the number the area has room for. With
  // 20 columns the first area of 16 is too small, so one of 20 is allocated and described again.
  // The inputs below follow the same pattern.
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
  // Binding overwrites the type, scale and length in the input area. This copy keeps the server's
  // description, so a second Bind still chooses by the parameter's real type and not by the last
  // value sent.
  inputs_.assign(static_cast<size_t>(in_->sqld), TInput{});
  for (int i = 0; i < in_->sqld; ++i) {
    const XSQLVAR& v = in_->sqlvar[i];
    TInput& in = inputs_[static_cast<size_t>(i)];
    // The lowest bit only says that null is allowed; without it the type compares directly with
    // the SQL_ constants.
    in.type = static_cast<ISC_SHORT>(v.sqltype & ~1);
    in.subType = v.sqlsubtype;
    in.scale = v.sqlscale;
    in.len = v.sqllen;
  }
  // Runs after any reallocation, so that it sees the final area with every column described.
  cols_.Setup(*out_);
}

// For "A = :X or B = :X" there are two references. A list with the single entry X differs in
// count, so both are filled by name; a list of two entries is used in order and its names are not
// looked at. An input with no entry at its position becomes NULL, whereas a name that is not found
// raises.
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

void TIBSQL::BindValue(int index, const TParam* p) {
  XSQLVAR& v = in_->sqlvar[index];
  TInput& in = inputs_[static_cast<size_t>(index)];
  v.sqlind = &in.ind;
  // Scale and indicator are reset because an earlier Bind may have left a currency scale or a null
  // mark here.
  v.sqlscale = 0;
  in.ind = 0;
  if (!p || p->IsNull()) {
    BindNull(v, in);
    return;
  }
  const TVariant& val = p->Value();
  // The blob test comes before the scalar path, so a number or date bound to a blob is written as
  // its text.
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
  // The two extra bytes leave room for the length prefix that a VARCHAR buffer starts with.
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
    // The blob is created now, at bind time, and only its id travels with the statement. It is
    // made in the same attachment and transaction that will run the statement, where that id is
    // valid.
    in.quad = WriteBlob(db_.Handle(), tr_.Handle(), s);
    v.sqltype = SQL_BLOB | 1;
    v.sqlsubtype = in.subType;
    v.sqllen = sizeof(ISC_QUAD);
    v.sqldata = reinterpret_cast<char*>(&in.quad);
    return;
  }
  // sqllen is a signed 16-bit field, so 32767 bytes is the most it can express.
  if (s.size() > 32767) throw EIBClientError("Parameter value too long: " + p.Name());
  in.text = std::move(s);
  v.sqltype = SQL_TEXT | 1;
  // For character columns the subtype carries the character set, so the described one is kept; for
  // other targets the text is sent with 0.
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
      // The value is sent as a scaled integer: 12.34 becomes 123400 with scale -4. Rounding is
      // needed because the product may fall just under the whole number, and truncation would lose
      // a unit.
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
      // The parameter's declared type decides here, not the column's; the server does any further
      // conversion.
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
  // A statement without inputs is run with a null area instead of an empty one.
  XSQLDA* in = in_->sqld > 0 ? in_.get() : nullptr;
  api.dsqlExecute(st.v, tr_.Handle(), stmt_.Ptr(), dialect_, in);
  CheckStatus(st);
}

// Blobs read in the statement's own attachment and transaction.
class TIBSQL::TInLineBlobs : public TBlobSource {
 public:
  explicit TInLineBlobs(TIBSQL& q) : q_(q) {}
  // The returned reference is to one shared buffer, which the next call overwrites. On failure the
  // status is raised if it holds an error; the last throw covers a failure that left none.
  const std::string& Blob(const ISC_QUAD& id, TBlobLengthGate* gate) override {
    TFbStatus st;
    switch (ReadBlob(q_.db_.Handle(), q_.tr_.Handle(), id, buf_, st, gate)) {
      case TBlobRead::Done: return buf_;
      case TBlobRead::TooLarge: throw EIBClientError("The blob is larger than the room left for the result");
      case TBlobRead::Failed: break;
    }
    CheckStatus(st);
    throw EIBClientError("The blob could not be read");
  }

 private:
  TIBSQL& q_;
  std::string buf_;
};

void TIBSQL::Fetch(TRowSink& sink) {
  if (!HasResultSet()) throw EIBClientError("The statement does not return a result set");
  const TFbApi& api = FbApi();
  TFbStatus st;
  XSQLDA* in = in_->sqld > 0 ? in_.get() : nullptr;
  api.dsqlExecute(st.v, tr_.Handle(), stmt_.Ptr(), dialect_, in);
  CheckStatus(st);
  // The cursor is closed on every way out, so the statement can run again.
  struct TCloseCursor {
    TFbStatementHandle& stmt;
    // Uses a status of its own and ignores the outcome, since it may run while another exception
    // is passing. DSQL_close ends the cursor but keeps the statement prepared.
    ~TCloseCursor() {
      TFbStatus closeSt;
      FbApi().dsqlFreeStatement(closeSt.v, stmt.Ptr(), DSQL_close);
    }
  } close{stmt_};
  TInLineBlobs blobs(*this);
  // Taken once: each fetch writes its row over the last in the same area, so a sink must copy what
  // it keeps.
  const char* data = cols_.Data().data();
  const short* ind = cols_.Ind().data();
  for (;;) {
    ISC_STATUS r = api.dsqlFetch(st.v, stmt_.Ptr(), dialect_, out_.get());
    // 100 is the client's code for the end of the cursor, not an error.
    if (r == 100) break;
    if (r != 0) CheckStatus(st);
    sink.Row(data, ind, blobs);
  }
  sink.End();
}

TPacketPtr TIBSQL::FetchAll() {
  if (!HasResultSet()) throw EIBClientError("The statement does not return a result set");
  TPacketSink packet(cols_);
  // Cleared first, so a fetch that reads in line or raises does not show the count of an earlier
  // one.
  blobsReadBeside_ = 0;
  if (blobReadAttachments_ > 0 && MayReadBlobsBeside(tr_, cols_)) {
    TBlobReadAhead ahead(db_, blobReadAttachments_, cols_, packet);
    Fetch(ahead);
    // Read once Fetch has returned, when the sink's End has already run.
    blobsReadBeside_ = ahead.ReadBeside();
  } else {
    Fetch(packet);
  }
  return packet.Finish();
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
  // The reply is an item byte and a two-byte length, hence 3, followed by entries of tag, two-byte
  // length and value up to isc_info_end. Select counts are skipped: 5 rows selected and 3 updated
  // give 3.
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
