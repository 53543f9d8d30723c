/*
 * Turns the rows a Firebird fetch leaves in its output area into packet rows. Setup must run
 * first, on a described XSQLDA: it settles each column's kind and offset, builds the matching
 * field definitions and points the client at buffers owned here. Decode, BlobId and ValueBytes
 * then use that layout on whatever data and indicator pointers they are given, so they work
 * equally on a copy of a row held back for its blobs. Blob contents come from the caller's source,
 * since the area holds only their ids.
 */
#include "platform/ib/column_decode.h"

#include <cstdint>
#include <cstring>

#include "platform/sys/datetime.h"

namespace carvina {

namespace {

// Bytes per character of a character set id, for sizes in characters.
int BytesPerChar(int charset) {
  // An id not listed counts as one byte per character, which leaves the size equal to the byte
  // length.
  switch (charset) {
    case 3: return 3;                      // UNICODE_FSS
    case 4: return 4;                      // UTF8
    case 5: case 6: case 44: case 56: case 57: case 64: return 2;  // SJIS, EUCJ, KSC, BIG5, GB2312, ...
    case 67: case 68: return 4;            // GB18030, GBK-like sets up to 4
    default: return 1;
  }
}

// "-12.50" for -1250 with scale -2, without allocating.
size_t FormatDecimal(int64_t v, int scale, char* out) {
  char digits[24];
  int n = 0;
  // Negating in unsigned arithmetic keeps the lowest int64 value defined, where -v would overflow.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  // Pads with zeros until one digit stands before the point: 5 with scale -2 has the single digit
  // 5, becomes 005 and comes out as "0.05".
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

// Framing a packet spends on each value, for the byte limit's count.
constexpr size_t kFramingPerValue = 16;

}  // namespace

void TResultColumns::Setup(XSQLDA& out) {
  const int n = out.sqld;
  cols_.assign(static_cast<size_t>(n), TColumn{});
  defs_.clear();
  blobCols_.clear();
  size_t size = 0;
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = out.sqlvar[i];
    TColumn& c = cols_[static_cast<size_t>(i)];
    c.scale = v.sqlscale;
    c.len = v.sqllen;
    // The low bit of sqltype marks a nullable column. It has to be read before the next line sets
    // it for every column, which makes the client report nulls through sqlind throughout.
    const bool required = (v.sqltype & 1) == 0;
    v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
    size_t bytes = static_cast<size_t>(v.sqllen);
    switch (v.sqltype & ~1) {
      case SQL_SHORT: c.kind = v.sqlscale < 0 ? kBcdShort : kShort; break;
      case SQL_LONG: c.kind = v.sqlscale < 0 ? kBcdLong : kLong; break;
      case SQL_INT64: c.kind = v.sqlscale < 0 ? kBcdInt64 : kInt64; break;
      case SQL_FLOAT: c.kind = kFloat; break;
      case SQL_DOUBLE: case SQL_D_FLOAT: c.kind = kDouble; break;
      case SQL_TEXT: c.kind = kText; break;
      // sqllen leaves out the two-byte length that precedes the characters.
      case SQL_VARYING: c.kind = kVarying; bytes += 2; break;
      case SQL_TYPE_DATE: c.kind = kDate; break;
      case SQL_TYPE_TIME: c.kind = kTime; break;
      case SQL_TIMESTAMP: c.kind = kTimestamp; break;
      case SQL_BOOLEAN: c.kind = kBool; break;
      case SQL_BLOB: c.kind = kBlob; blobCols_.push_back(static_cast<size_t>(i)); break;
      default: c.kind = kNull; break;  // arrays and the like come as nulls
    }
    // Each column starts on a multiple of 8: a VARCHAR of 10 bytes at offset 0 takes 12 with its
    // length, so the next column starts at 16.
    size = (size + 7) & ~size_t{7};
    c.offset = size;
    size += bytes;
    defs_.push_back(FieldDef(v, c, required));
  }
  // Pointers are handed out only once the total size is known, because assigning the buffer can
  // move it. For the same reason a further Setup invalidates those given before.
  data_.assign(size + 8, 0);
  ind_.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = out.sqlvar[i];
    v.sqldata = data_.data() + cols_[static_cast<size_t>(i)].offset;
    v.sqlind = &ind_[static_cast<size_t>(i)];
  }
}

// The packet's field for a result column: its name, origin and the packet
// type of the described SQL type.
TFieldDef TResultColumns::FieldDef(const XSQLVAR& v, const TColumn& c, bool required) {
  TFieldDef d;
  d.Name.assign(v.aliasname, static_cast<size_t>(v.aliasname_length));
  // An expression belongs to no table, so its origin stays empty.
  if (v.relname_length > 0)
    d.Origin = std::string(v.relname, static_cast<size_t>(v.relname_length)) + "." +
               std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
  d.Required = required;
  switch (c.kind) {
    case kShort: d.DataType = ftSmallint; break;
    case kLong: d.DataType = ftInteger; break;
    case kInt64: d.DataType = ftLargeint; break;
    // The precisions 4, 9 and 18 are the digit counts that fit the 16, 32 and 64-bit integer
    // whatever the digits. SQL scale is negative, so -2 becomes 2 decimals.
    case kBcdShort: d.DataType = ftBCD; d.Precision = 4; d.Scale = -c.scale; break;
    case kBcdLong: d.DataType = ftBCD; d.Precision = 9; d.Scale = -c.scale; break;
    case kBcdInt64: d.DataType = ftBCD; d.Precision = 18; d.Scale = -c.scale; break;
    case kFloat: case kDouble: d.DataType = ftFloat; break;
    case kText: case kVarying:
      d.DataType = ftString;
      // The low byte of sqlsubtype is the character set: 40 bytes in UTF8 give a size of 10.
      d.Size = c.len / BytesPerChar(v.sqlsubtype & 0xFF);
      break;
    case kDate: d.DataType = ftDate; break;
    case kTime: d.DataType = ftTime; break;
    case kTimestamp: d.DataType = ftDateTime; break;
    case kBool: d.DataType = ftBoolean; break;
    case kBlob: d.DataType = v.sqlsubtype == 1 ? ftMemo : ftBlob; break;
    case kNull: d.DataType = ftString; break;
  }
  return d;
}

// The column must not be null; callers check its indicator first.
ISC_QUAD TResultColumns::BlobId(const char* data, size_t col) const {
  ISC_QUAD q;
  std::memcpy(&q, data + cols_[col].offset, sizeof q);
  return q;
}

// Nulls and fixed-size values cost their framing only: an integer, a null and a five-character
// VARCHAR count 3 * 16 + 5 = 53. Blob contents are not included; they are put to the gate when
// read.
size_t TResultColumns::ValueBytes(const char* data, const short* ind) const {
  size_t bytes = cols_.size() * kFramingPerValue;
  for (size_t i = 0; i < cols_.size(); ++i) {
    if (ind[i] < 0) continue;
    const TColumn& c = cols_[i];
    if (c.kind == kText) {
      bytes += static_cast<size_t>(c.len);
    } else if (c.kind == kVarying) {
      uint16_t len;
      std::memcpy(&len, data + c.offset, 2);
      bytes += len;
    }
  }
  return bytes;
}

// Asks the source for each non-null blob exactly once, in column order. A source serving a
// held-back row steps through its jobs by that order alone, so skipping or reordering a call would
// pair a column with another blob's bytes.
void TResultColumns::Decode(TPacketBuilder& b, const char* data, const short* ind,
                            TBlobSource& blobs, TBlobLengthGate* gate) const {
  // Room for the longest decimal: 19 digits, a sign and a point.
  char dec[32];
  b.BeginRow();
  const size_t n = cols_.size();
  for (size_t col = 0; col < n; ++col) {
    if (ind[col] < 0) continue;
    const TColumn& c = cols_[col];
    const char* p = data + c.offset;
    switch (c.kind) {
      case kShort: { int16_t x; std::memcpy(&x, p, 2); b.SetInt(col, x); break; }
      case kLong: { int32_t x; std::memcpy(&x, p, 4); b.SetInt(col, x); break; }
      case kInt64: { int64_t x; std::memcpy(&x, p, 8); b.SetInt(col, x); break; }
      case kBcdShort: { int16_t x; std::memcpy(&x, p, 2); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
      case kBcdLong: { int32_t x; std::memcpy(&x, p, 4); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
      case kBcdInt64: { int64_t x; std::memcpy(&x, p, 8); b.SetBytes(col, {dec, FormatDecimal(x, c.scale, dec)}); break; }
      case kFloat: { float x; std::memcpy(&x, p, 4); b.SetFloat(col, x); break; }
      case kDouble: { double x; std::memcpy(&x, p, 8); b.SetFloat(col, x); break; }
      // A CHAR goes out at its full declared length, padding included.
      case kText: b.SetBytes(col, {p, static_cast<size_t>(c.len)}); break;
      case kVarying: {
        uint16_t len; std::memcpy(&len, p, 2);
        b.SetBytes(col, {p + 2, len});
        break;
      }
      case kDate: { ISC_DATE d; std::memcpy(&d, p, sizeof d); b.SetFloat(col, static_cast<double>(d) - kFbDateOffset); break; }
      // A time becomes a fraction of a day, noon being 0.5.
      case kTime: { ISC_TIME t; std::memcpy(&t, p, sizeof t); b.SetFloat(col, t / kFbTimeUnitsPerDay); break; }
      case kTimestamp: {
        ISC_TIMESTAMP ts; std::memcpy(&ts, p, sizeof ts);
        b.SetFloat(col, JoinDateTime(static_cast<double>(ts.timestamp_date) - kFbDateOffset,
                                     static_cast<double>(ts.timestamp_time) / kFbTimeUnitsPerDay));
        break;
      }
      case kBool: b.SetInt(col, *p ? 1 : 0); break;
      case kBlob: {
        ISC_QUAD q; std::memcpy(&q, p, sizeof q);
        b.SetBytes(col, blobs.Blob(q, gate));
        break;
      }
      case kNull: break;
    }
  }
  b.EndRow();
}

}  // namespace carvina
