// The binary data packet, worked out byte by byte from packets the
// platform's own client dataset wrote (tests/db/packets/*.cds). Every number
// is little-endian.
//
// Header, 24 bytes:
//   0  4  signature 96 19 E0 BD
//   4  4  Int32, 1 in every packet seen
//   8  4  Int32, where the field list begins (24)
//  12  2  UInt16 field count
//  14  4  Int32 record count: the records stored, change log included
//  18  4  Int32, 3 in every packet seen
//  22  2  UInt16 where the records begin (header, fields and properties)
//
// Field, one after the other, field count of them:
//   UInt8 name length, the name's bytes (no terminator)
//   UInt32 type: bits 0-15 the size, bits 16-21 the kind, 0x00400000 varying
//     (the value is preceded by its length in `size` bytes), 0x00800000 an
//     array (an Int32 count, then count elements of `size` bytes)
//   UInt16 attributes: 1 hidden, 2 read-only, 4 required, 8 link
//   UInt16 property count, the properties
// Property (of a field, and of the dataset after the last field):
//   UInt8 name length, the name, UInt32 type as above, the value. Text
//   properties (SUBTYPE "Money", ORIGIN) are varying with a 2-byte length
//   that counts a trailing NUL. Field properties are the XML FIELD's
//   attributes: WIDTH (UInt16), DECIMALS, SUBTYPE; ORIGIN is its PARAM.
// Dataset properties: UInt16 count, the properties: LCID (Int32),
//   DEFAULT_ORDER and PRIMARY_KEY (arrays of UInt16 field numbers from 1),
//   CHANGE_LOG (an array of UInt32 triplets, see below).
//
// Kinds and their values (the size comes from the type). The samples hold
// INT 4, FLOATIEEE 8 (with and without Money), TIMESTAMP and varying ZSTRING
// with a 1-byte length; the other kinds follow the same scheme and are read
// as the platform's field types lay them out in memory:
//   1 INT        signed, 1/2/4/8 bytes     (SUBTYPE "Autoinc": ftAutoInc)
//   2 UINT       unsigned, 1/2/4/8 bytes
//   3 BOOL       2 bytes, not zero is true
//   4 FLOATIEEE  8-byte double (4: single)  (SUBTYPE "Money": ftCurrency)
//   5 BCD        the platform's TBcd, 34 bytes: precision (digits), sign (bit 7)
//                with decimals (bits 0-5), then the digits as nibbles, high
//                nibble first; WIDTH and DECIMALS as properties
//   6 DATE       Int32 days, 0001-01-01 being day 1
//   7 TIME       Int32 milliseconds of the day
//   8 TIMESTAMP  double, milliseconds since 0001-01-01 00:00 less one day,
//                that is days as for DATE times 86 400 000 plus the time
//   9 ZSTRING    text; varying: its length in 1, 2 or 4 bytes, then its bytes
//                with no terminator; fixed: `size` bytes up to the first NUL
//  10 UNICODE    as ZSTRING in UTF-16LE, the length counting bytes
//  11 BYTES      varying with a 4-byte length: blobs and memos by SUBTYPE
//                (Text, Formatted, Graphics, Binary...); a shorter length:
//                varbytes; fixed: `size` bytes
//   ADT, array, nested-table and reference kinds are refused.
//
// Record, record count of them, from where the header says:
//   UInt8 status: 0 unchanged, 1 original of a later change, 2 deleted,
//     4 inserted, 8 modified (combined: 9 a modification changed again, 6 an
//     insertion deleted)
//   2 bits per field, field 0 in the lowest bits of the first byte, rounded
//     up to whole bytes: 0 a value follows, 1 null (nothing follows), 2 not
//     changed (in a modification: the value of the row it changes)
//   the values of the fields with bits 0, in field order
//
// Change log: triplets (record, the record it changes or 0, status), records
// counted from 1, in the order of the changes: (19, 4, 8) record 19 modifies
// record 4; (20, 19, 8) record 20 modifies record 19 in its turn; (26, 0, 4)
// record 26 is inserted; (26, 0, 2) and then deleted. The rows shown are
// those neither superseded nor deleted (CurrentRows in packet.h).
//
// What we write: the same header, the fields with their properties as
// above, no dataset property, every row with status 0. Types the kinds
// alone do not tell apart, and that the XML form names apart, get a SUBTYPE
// of ours so that a conversion keeps them: "SQLdateTime" on a TIMESTAMP for
// ftTimeStamp, "FMTBcd" on a BCD for ftFMTBcd, "Bytes" on a varying BYTES
// for ftBytes. A reader that does not know them sees a date-time, a BCD,
// bytes.
#include "platform/db/packet_binary.h"

#include <cstring>

#include "platform/db/packet_values.h"
#include "platform/db/packet_xml.h"
#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/errors.h"

namespace carvina {

namespace {

constexpr unsigned char kSignature[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr size_t kHeaderSize = 24;

enum TKind : unsigned {
  kInt = 1, kUInt = 2, kBool = 3, kFloat = 4, kBcd = 5, kDate = 6, kTime = 7,
  kTimestamp = 8, kZString = 9, kUnicode = 10, kBytes = 11
};
constexpr uint32_t kVarying = 0x00400000;
constexpr uint32_t kArray = 0x00800000;
constexpr uint32_t kKindMask = 0x003F0000;
constexpr uint32_t kSizeMask = 0x0000FFFF;

enum TAttr : uint16_t { kHidden = 1, kReadOnly = 2, kRequired = 4 };

constexpr int64_t kDayOne = 693594;      // 1899-12-30 as a day of the binary form
constexpr int64_t kLastDay = 3652059;    // 9999-12-31
constexpr size_t kBcdSize = 34;
constexpr int kBcdDigits = 64;

[[noreturn]] void Bad(const std::string& why) {
  throw EDatabaseError("Pacote de dados inválido: " + why);
}
[[noreturn]] void Truncated() { Bad("fim inesperado dos dados"); }

uint64_t Load(const unsigned char* p, unsigned size) {
  uint64_t v = 0;
  for (unsigned i = size; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

template <unsigned N>
uint64_t LoadN(const unsigned char* p) {
  return Load(p, N);
}

// ---- Reading --------------------------------------------------------------

class TBytes {
 public:
  TBytes(const unsigned char* p, size_t n) : p_(p), n_(n) {}
  size_t Pos() const { return pos_; }
  size_t Left() const { return n_ - pos_; }
  void Seek(size_t at) {
    if (at > n_) Truncated();
    pos_ = at;
  }
  const unsigned char* Take(size_t k) {
    if (k > n_ - pos_) Truncated();
    const unsigned char* at = p_ + pos_;
    pos_ += k;
    return at;
  }
  uint64_t Number(unsigned size) { return Load(Take(size), size); }
  std::string_view Text(size_t k) {
    const unsigned char* at = Take(k);
    return std::string_view(reinterpret_cast<const char*>(at), k);
  }

 private:
  const unsigned char* p_;
  size_t n_;
  size_t pos_ = 0;
};

struct TProp {
  std::string_view name;
  uint32_t type = 0;
  std::string_view value;       // the bytes after the length or count
  uint32_t count = 0;           // elements of an array
  unsigned Kind() const { return (type & kKindMask) >> 16; }
  unsigned Size() const { return type & kSizeMask; }
};

unsigned CheckedLengthSize(unsigned size, const std::string& what) {
  if (size != 1 && size != 2 && size != 4) Bad("tamanho do comprimento " + std::to_string(size) + " de " + what);
  return size;
}

TProp ReadProp(TBytes& in) {
  TProp p;
  p.name = in.Text(in.Number(1));
  p.type = static_cast<uint32_t>(in.Number(4));
  const unsigned size = p.Size();
  if (p.type & kArray) {
    const uint64_t count = in.Number(4);
    if (size == 0 || count > in.Left() / size)
      Bad("propriedade " + std::string(p.name) + " maior que os dados");
    p.count = static_cast<uint32_t>(count);
    p.value = in.Text(count * size);
  } else if (p.type & kVarying) {
    const uint64_t len = in.Number(CheckedLengthSize(size, "propriedade " + std::string(p.name)));
    if (len > in.Left()) Bad("propriedade " + std::string(p.name) + " maior que os dados");
    p.value = in.Text(len);
  } else {
    p.value = in.Text(size);
  }
  return p;
}

std::string PropText(const TProp& p) {
  std::string_view v = p.value;
  size_t nul = v.find('\0');
  return std::string(nul == std::string_view::npos ? v : v.substr(0, nul));
}

bool PropNumber(const TProp& p, int64_t& out) {
  const unsigned k = p.Kind(), size = p.Size();
  if ((k != kInt && k != kUInt) || (p.type & (kArray | kVarying)) || p.value.size() != size ||
      (size != 1 && size != 2 && size != 4 && size != 8))
    return false;
  uint64_t v = Load(reinterpret_cast<const unsigned char*>(p.value.data()), size);
  if (k == kInt && size < 8 && (v >> (size * 8 - 1)) & 1) v |= ~uint64_t(0) << (size * 8);
  out = static_cast<int64_t>(v);
  return true;
}

// The types whose size the packet states (blobs and memos have none).
bool HasWidth(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftGuid || t == ftWideString || t == ftBytes ||
         t == ftVarBytes;
}

// How a column's values are read, chosen once per column: the kind, its
// size and whether it varies folded into one case.
enum class TDecode : uint8_t {
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Bool, Float32, Float64, Bcd, Date, Time,
  Timestamp, Unicode,
  Raw,       // fixed bytes, as they are
  Zero,      // fixed text: up to the first NUL
  Len8, Len16, Len32,  // varying bytes: the length, then the bytes
  ZLen8, ZLen16, ZLen32,  // varying texts: the same, up to the first NUL
};

// How a column's values are stored.
struct TColumn {
  unsigned kind = 0;
  unsigned size = 0;       // value bytes, or the length's bytes when varying
  bool varying = false;
  TDecode decode = TDecode::Raw;
};

// Once the field's type is known to be one we read (MapField).
TDecode DecodeOf(const TColumn& c) {
  auto bySize = [&](TDecode d1, TDecode d2, TDecode d4, TDecode d8) {
    return c.size == 1 ? d1 : c.size == 2 ? d2 : c.size == 4 ? d4 : d8;
  };
  auto length = [&] { return bySize(TDecode::Len8, TDecode::Len16, TDecode::Len32, TDecode::Len32); };
  auto zlength = [&] { return bySize(TDecode::ZLen8, TDecode::ZLen16, TDecode::ZLen32, TDecode::ZLen32); };
  switch (c.kind) {
    case kInt: return bySize(TDecode::Int8, TDecode::Int16, TDecode::Int32, TDecode::Int64);
    case kUInt: return bySize(TDecode::UInt8, TDecode::UInt16, TDecode::UInt32, TDecode::UInt64);
    case kBool: return TDecode::Bool;
    case kFloat: return c.size == 8 ? TDecode::Float64 : TDecode::Float32;
    case kBcd: return TDecode::Bcd;
    case kDate: return TDecode::Date;
    case kTime: return TDecode::Time;
    case kTimestamp: return TDecode::Timestamp;
    case kZString: return c.varying ? zlength() : TDecode::Zero;
    case kUnicode: return TDecode::Unicode;
    default: return c.varying ? length() : TDecode::Raw;
  }
}

void MapField(TFieldDef& f, const TColumn& c, const std::string& subtype, bool hasWidth) {
  auto sub = [&](const char* s) { return SameTextAscii(subtype, s); };
  auto bad = [&] {
    Bad("tipo de campo desconhecido " + std::to_string(c.kind) + " de tamanho " +
        std::to_string(c.size) + (c.varying ? " variável" : "") + " (campo " + f.Name + ")");
  };
  const bool fixedInt = !c.varying && (c.size == 1 || c.size == 2 || c.size == 4 || c.size == 8);
  switch (c.kind) {
    case kInt:
      if (!fixedInt) bad();
      f.DataType = c.size <= 2 ? ftSmallint : c.size == 4 ? (sub("Autoinc") ? ftAutoInc : ftInteger) : ftLargeint;
      break;
    case kUInt:
      if (!fixedInt) bad();
      f.DataType = c.size <= 2 ? ftWord : ftLargeint;
      break;
    case kBool:
      if (c.varying || (c.size != 1 && c.size != 2 && c.size != 4)) bad();
      f.DataType = ftBoolean;
      break;
    case kFloat:
      if (c.varying || (c.size != 4 && c.size != 8)) bad();
      f.DataType = sub("Money") ? ftCurrency : ftFloat;
      break;
    case kBcd:
      if (c.varying || c.size < 2) bad();
      f.DataType = sub("FMTBcd") ? ftFMTBcd : ftBCD;
      break;
    case kDate: if (c.varying || c.size != 4) bad(); f.DataType = ftDate; break;
    case kTime: if (c.varying || c.size != 4) bad(); f.DataType = ftTime; break;
    case kTimestamp:
      if (c.varying || c.size != 8) bad();
      f.DataType = sub("SQLdateTime") ? ftTimeStamp : ftDateTime;
      break;
    case kZString:
      if (c.size == 0) bad();
      if (c.varying) CheckedLengthSize(c.size, "campo " + f.Name);
      f.DataType = sub("FixedChar") ? ftFixedChar : sub("Guid") ? ftGuid : ftString;
      if (!hasWidth && !c.varying) f.Size = static_cast<int>(c.size);
      break;
    case kUnicode:
      if (c.size == 0) bad();
      if (c.varying) CheckedLengthSize(c.size, "campo " + f.Name);
      f.DataType = ftWideString;
      if (!hasWidth && !c.varying) f.Size = static_cast<int>(c.size / 2);
      break;
    case kBytes:
      if (c.size == 0) bad();
      if (!c.varying) {
        f.DataType = ftBytes;
        if (!hasWidth) f.Size = static_cast<int>(c.size);
        break;
      }
      CheckedLengthSize(c.size, "campo " + f.Name);
      if (sub("Text")) f.DataType = ftMemo;
      else if (sub("Formatted")) f.DataType = ftFmtMemo;
      else if (sub("Graphics")) f.DataType = ftGraphic;
      else if (sub("Bytes")) f.DataType = ftBytes;
      else if (sub("VarBytes") || (subtype.empty() && c.size < 4)) f.DataType = ftVarBytes;
      else f.DataType = ftBlob;
      break;
    default:
      bad();
  }
}

class TReader {
 public:
  explicit TReader(std::string_view bytes)
      : in_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

  TStoredPacket ReadStored(TPacketAbout* about) {
    keepStored_ = true;
    stored_.Rows = Read(about);
    return std::move(stored_);
  }

  TPacketPtr Read(TPacketAbout* about) {
    if (in_.Left() < kHeaderSize) Truncated();
    if (std::memcmp(in_.Take(4), kSignature, 4) != 0) Bad("assinatura do pacote binário ausente");
    in_.Number(4);
    const uint64_t fieldsAt = in_.Number(4);
    const size_t fieldCount = in_.Number(2);
    const uint64_t recordCount = in_.Number(4);
    in_.Number(4);
    const size_t recordsAtHeader = in_.Number(2);
    if (fieldsAt < kHeaderSize || fieldsAt > in_.Left() + kHeaderSize)
      Bad("início da lista de campos fora dos dados");
    if (recordCount > 0x7FFFFFFF) Bad("contagem de registros negativa");
    in_.Seek(fieldsAt);

    std::vector<TFieldDef> fields;
    for (size_t i = 0; i < fieldCount; ++i) fields.push_back(ReadField());
    std::vector<uint32_t> changeLog;
    bool haveLog = false;
    for (size_t n = in_.Number(2); n > 0; --n) {
      TProp p = ReadProp(in_);
      if (SameTextAscii(p.name, "CHANGE_LOG")) {
        if (p.Kind() != kUInt || p.Size() != 4 || !(p.type & kArray))
          Bad("CHANGE_LOG de tipo inesperado");
        haveLog = true;
        changeLog.resize(p.count);
        for (uint32_t k = 0; k < p.count; ++k)
          changeLog[k] = static_cast<uint32_t>(
              Load(reinterpret_cast<const unsigned char*>(p.value.data()) + 4 * k, 4));
      }
    }
    // The header's own word on where the records begin wins when it lies
    // beyond the properties; it is 16 bits wide, so a longer field list
    // overflows it.
    if (recordsAtHeader > in_.Pos() && recordsAtHeader <= in_.Pos() + in_.Left())
      in_.Seek(recordsAtHeader);

    bits_ = (2 * fieldCount + 7) / 8;
    if (recordCount > in_.Left() / (1 + bits_))
      Bad("o pacote diz ter " + std::to_string(recordCount) + " registros, mais do que os dados contêm");

    if (about) {
      about->Format = dfBinary;
      about->ChangeLog = haveLog;
      about->StoredRecords = recordCount;
    }
    const size_t recordsAt = in_.Pos();
    // Most packets hold plain rows: one pass straight into the packet,
    // given up for the slower way at the first sign of a change.
    if (!haveLog && !keepStored_) {
      TPacketBuilder b(fields);
      b.Reserve(recordCount);
      if (ReadPlain(b, recordCount)) return b.Finish();
      in_.Seek(recordsAt);
    }
    TPacketBuilder b(std::move(fields));
    // Scan: where each record begins, its status, whether any value is
    // marked not changed. Every length is checked here, once.
    std::vector<size_t> at(recordCount);
    std::vector<uint8_t> status(recordCount);
    bool plain = !haveLog;
    for (size_t r = 0; r < recordCount; ++r) {
      at[r] = in_.Pos();
      status[r] = static_cast<uint8_t>(in_.Number(1));
      if (status[r] != 0) plain = false;
      const unsigned char* bits = in_.Take(bits_);
      for (size_t c = 0; c < cols_.size(); ++c) {
        unsigned st = (bits[c >> 2] >> ((c & 3) * 2)) & 3;
        if (st == 0) SkipValue(c);
        else if (st == 2) plain = false;
        else if (st == 3) BadState(b, c, r);
      }
    }

    std::vector<size_t> previous;
    std::vector<size_t> rows;
    if (plain) {
      rows.resize(recordCount);
      for (size_t r = 0; r < recordCount; ++r) rows[r] = r;
    } else {
      rows = CurrentRows(status, changeLog, &previous);
    }
    if (keepStored_) {
      rows.resize(recordCount);
      for (size_t r = 0; r < recordCount; ++r) rows[r] = r;
      stored_.Status = status;
      stored_.ChangeLog = changeLog;
      stored_.HaveLog = haveLog;
    }
    b.Reserve(rows.size());
    for (size_t r : rows) {
      b.BeginRow();
      in_.Seek(at[r]);
      in_.Number(1);
      const unsigned char* bits = in_.Take(bits_);
      for (size_t c = 0; c < cols_.size(); ++c) {
        unsigned st = (bits[c >> 2] >> ((c & 3) * 2)) & 3;
        if (st == 0) ReadValue(b, c);
        else if (st == 2) Unchanged(b, c, r, at, previous);
      }
      b.EndRow();
    }
    return b.Finish();
  }

 private:
  TFieldDef ReadField() {
    TFieldDef f;
    f.Name = std::string(in_.Text(in_.Number(1)));
    if (f.Name.empty()) Bad("campo sem nome");
    const uint32_t type = static_cast<uint32_t>(in_.Number(4));
    const uint16_t attrs = static_cast<uint16_t>(in_.Number(2));
    TColumn c;
    c.kind = (type & kKindMask) >> 16;
    c.size = type & kSizeMask;
    c.varying = (type & kVarying) != 0;
    if (type & ~(kKindMask | kSizeMask | kVarying))
      Bad("tipo de campo " + std::to_string(type) + " não suportado (campo " + f.Name + ")");
    f.Hidden = attrs & kHidden;
    f.ReadOnly = attrs & kReadOnly;
    f.Required = attrs & kRequired;
    std::string subtype;
    bool hasWidth = false;
    int64_t width = 0, decimals = 0;
    for (size_t n = in_.Number(2); n > 0; --n) {
      TProp p = ReadProp(in_);
      int64_t v;
      if (SameTextAscii(p.name, "WIDTH") && PropNumber(p, v)) { width = v; hasWidth = true; }
      else if (SameTextAscii(p.name, "DECIMALS") && PropNumber(p, v)) decimals = v;
      else if (SameTextAscii(p.name, "SUBTYPE")) subtype = PropText(p);
      else if (SameTextAscii(p.name, "ORIGIN")) f.Origin = PropText(p);
    }
    if (width < 0 || width > 0x7FFFFFFF || decimals < 0 || decimals > 0x7FFFFFFF)
      Bad("WIDTH ou DECIMALS fora do intervalo (campo " + f.Name + ")");
    MapField(f, c, subtype, hasWidth);
    if (f.DataType == ftBCD || f.DataType == ftFMTBcd) {
      f.Precision = static_cast<int>(width);
      f.Scale = static_cast<int>(decimals);
    } else if (hasWidth && HasWidth(f.DataType)) {
      f.Size = static_cast<int>(width);
    }
    c.decode = DecodeOf(c);
    cols_.push_back(c);
    decode_.push_back(c.decode);
    return f;
  }

  // Every record unchanged: false at the first one that is not, or at a
  // value marked not changed.
  bool ReadPlain(TPacketBuilder& b, size_t recordCount) {
    const size_t n = cols_.size();
    for (size_t r = 0; r < recordCount; ++r) {
      if (in_.Take(1)[0] != 0) return false;
      const unsigned char* bits = in_.Take(bits_);
      b.BeginRow();
      // Four fields to a byte; a byte of zeros, four values, is the usual.
      for (size_t from = 0; from < n; from += 4) {
        unsigned four = bits[from >> 2];
        const size_t to = std::min(n, from + 4);
        if (four == 0) {
          for (size_t c = from; c < to; ++c) ReadValue(b, c);
          continue;
        }
        for (size_t c = from; c < to; ++c, four >>= 2) {
          const unsigned st = four & 3;
          if (st == 0) ReadValue(b, c);
          else if (st == 2) return false;
          else if (st == 3) BadState(b, c, r);
        }
      }
      b.EndRow();
    }
    return true;
  }

  [[noreturn, gnu::cold, gnu::noinline]] static void BadState(const TPacketBuilder& b, size_t c, size_t r) {
    Bad("estado 3 do campo " + b.Fields()[c].Name + " no registro " + std::to_string(r + 1));
  }

  // The bytes of the value at the reader's position.
  std::string_view ValueBytes(size_t c) {
    const TColumn& col = cols_[c];
    uint64_t len;
    switch (col.decode) {
      case TDecode::Len8: case TDecode::ZLen8: len = in_.Take(1)[0]; break;
      case TDecode::Len16: case TDecode::ZLen16: len = LoadN<2>(in_.Take(2)); break;
      case TDecode::Len32: case TDecode::ZLen32: len = LoadN<4>(in_.Take(4)); break;
      case TDecode::Unicode:
        if (col.varying) {
          len = in_.Number(col.size);
          break;
        }
        [[fallthrough]];
      default: return in_.Text(col.size);
    }
    if (len > in_.Left()) TooLong(len);
    return in_.Text(len);
  }
  void SkipValue(size_t c) { ValueBytes(c); }

  // The failures, out of the way of the values' path.
  [[noreturn, gnu::cold, gnu::noinline]] static void TooLong(uint64_t len) {
    Bad("valor de " + std::to_string(len) + " bytes além do fim dos dados");
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void WrongDay(const TPacketBuilder& b, size_t c, int64_t day) {
    WrongValue(b, c, "dia " + std::to_string(day) + " fora do intervalo");
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void WrongValue(const TPacketBuilder& b, size_t c, const char* why) {
    WrongValue(b, c, std::string(why));
  }
  [[noreturn]] static void WrongValue(const TPacketBuilder& b, size_t c, const std::string& why) {
    Bad(why + " no campo " + b.Fields()[c].Name + " (" + FieldTypeName(b.Fields()[c].DataType) + ")");
  }

  template <unsigned N>
  static int64_t Signed(const unsigned char* u) {
    uint64_t x = LoadN<N>(u);
    if (N < 8 && (x >> (N * 8 - 1)) & 1) x |= ~uint64_t(0) << (N * 8 % 64);
    return static_cast<int64_t>(x);
  }

  // Texts and bytes go to the builder as views of the packet's own bytes,
  // which outlive the row; only what is converted is copied. The common
  // values are read here, in the rows' loop; the others in ReadOther.
  void ReadValue(TPacketBuilder& b, size_t c) {
    uint64_t len;
    const TDecode d = decode_[c];
    // The usual column, a short string, ahead of the switch: a branch is
    // better predicted than the switch's jump through its table.
    if (d == TDecode::ZLen8) {
      ZeroEnded(b, c, in_.Take(1)[0]);
      return;
    }
    switch (d) {
      case TDecode::Len8: len = in_.Take(1)[0]; break;
      case TDecode::Len16: len = LoadN<2>(in_.Take(2)); break;
      case TDecode::Len32: len = LoadN<4>(in_.Take(4)); break;
      case TDecode::ZLen8: ZeroEnded(b, c, in_.Take(1)[0]); return;
      case TDecode::ZLen16: ZeroEnded(b, c, LoadN<2>(in_.Take(2))); return;
      case TDecode::ZLen32: ZeroEnded(b, c, LoadN<4>(in_.Take(4))); return;
      case TDecode::Int32: b.SetInt(c, Signed<4>(in_.Take(4))); return;
      case TDecode::Float64: {
        double d;
        std::memcpy(&d, in_.Take(8), 8);
        b.SetFloat(c, d);
        return;
      }
      case TDecode::Date: {
        const int64_t day = static_cast<int32_t>(LoadN<4>(in_.Take(4)));
        if (day < 1 || day > kLastDay) WrongDay(b, c, day);
        b.SetFloat(c, static_cast<double>(day - kDayOne));
        return;
      }
      default: ReadOther(b, c); return;
    }
    if (len > in_.Left()) TooLong(len);
    b.SetBytesView(c, in_.Text(len));
  }

  // A string field's text ends at its first NUL, as the platform's string
  // fields read it; what follows is not part of the value.
  void ZeroEnded(TPacketBuilder& b, size_t c, uint64_t len) {
    if (len > in_.Left()) TooLong(len);
    const size_t readable = in_.Left();
    const char* t = reinterpret_cast<const char*>(in_.Take(len));
    b.SetBytesView(c, std::string_view(t, packetvalue::NulEnd(t, len, readable)));
  }

  [[gnu::noinline]] void ReadOther(TPacketBuilder& b, size_t c) {
    const TColumn& col = cols_[c];
    std::string_view v = ValueBytes(c);
    const auto* u = reinterpret_cast<const unsigned char*>(v.data());
    switch (col.decode) {
      case TDecode::Int8: b.SetInt(c, Signed<1>(u)); return;
      case TDecode::Int16: b.SetInt(c, Signed<2>(u)); return;
      case TDecode::Int32: b.SetInt(c, Signed<4>(u)); return;
      case TDecode::Int64: b.SetInt(c, Signed<8>(u)); return;
      case TDecode::UInt8: b.SetInt(c, static_cast<int64_t>(LoadN<1>(u))); return;
      case TDecode::UInt16: b.SetInt(c, static_cast<int64_t>(LoadN<2>(u))); return;
      case TDecode::UInt32: b.SetInt(c, static_cast<int64_t>(LoadN<4>(u))); return;
      case TDecode::UInt64: {
        const uint64_t x = LoadN<8>(u);
        if (x > static_cast<uint64_t>(INT64_MAX)) WrongValue(b, c, "inteiro sem sinal grande demais");
        b.SetInt(c, static_cast<int64_t>(x));
        return;
      }
      case TDecode::Bool: b.SetInt(c, Load(u, col.size) != 0 ? 1 : 0); return;
      case TDecode::Float64: {
        double d;
        std::memcpy(&d, u, 8);
        b.SetFloat(c, d);
        return;
      }
      case TDecode::Float32: {
        float f;
        std::memcpy(&f, u, 4);
        b.SetFloat(c, f);
        return;
      }
      case TDecode::Bcd: b.SetBytes(c, BcdText(b, c, u, v.size())); return;
      case TDecode::Date: {
        const int64_t day = static_cast<int32_t>(LoadN<4>(u));
        if (day < 1 || day > kLastDay) WrongDay(b, c, day);
        b.SetFloat(c, static_cast<double>(day - kDayOne));
        return;
      }
      case TDecode::Time: {
        const int64_t ms = static_cast<int32_t>(LoadN<4>(u));
        if (ms < 0 || ms >= packetvalue::kMsPerDay) WrongValue(b, c, "hora fora do intervalo");
        b.SetFloat(c, packetvalue::JoinDateTime(0, ms));
        return;
      }
      case TDecode::Timestamp: {
        double ms;
        std::memcpy(&ms, u, 8);
        const double day = std::floor(ms / packetvalue::kMsPerDay);
        if (!(day >= 1 && day <= kLastDay)) WrongValue(b, c, "data e hora fora do intervalo");
        int64_t msOfDay = static_cast<int64_t>(std::floor(ms - day * packetvalue::kMsPerDay));
        if (msOfDay >= packetvalue::kMsPerDay) msOfDay = packetvalue::kMsPerDay - 1;
        b.SetFloat(c, packetvalue::JoinDateTime(static_cast<int64_t>(day) - kDayOne, msOfDay));
        return;
      }
      case TDecode::Zero: case TDecode::ZLen8: case TDecode::ZLen16: case TDecode::ZLen32: {
        const void* nul = std::memchr(v.data(), '\0', v.size());
        if (nul) v = v.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - v.data()));
        b.SetBytesView(c, v);
        return;
      }
      case TDecode::Unicode: {
        if (v.size() % 2) WrongValue(b, c, "texto UTF-16 de tamanho ímpar");
        // Straight to 1252 in a buffer kept across values: a character
        // outside 1252, a surrogate pair included, becomes one '?'.
        std::string& t = text_;
        t.clear();
        const size_t n = v.size() / 2;
        for (size_t i = 0; i < n; ++i) {
          const char32_t ch = static_cast<char16_t>(u[2 * i] | (u[2 * i + 1] << 8));
          if (ch == 0) break;
          if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < n) {
            const char32_t lo = static_cast<char16_t>(u[2 * i + 2] | (u[2 * i + 3] << 8));
            if (lo >= 0xDC00 && lo <= 0xDFFF) ++i;
            t += '?';
            continue;
          }
          char out;
          t += UnicodeToCp1252(ch, out) ? out : '?';
        }
        b.SetBytes(c, t);
        return;
      }
      default:  // Raw, Len8, Len16, Len32
        b.SetBytesView(c, v);
    }
  }

  // A value marked not changed: the one of the row this one changes.
  void Unchanged(TPacketBuilder& b, size_t c, size_t r, const std::vector<size_t>& at,
                 const std::vector<size_t>& previous) {
    const size_t back = in_.Pos();
    size_t row = r;
    for (size_t steps = 0; steps < at.size(); ++steps) {
      if (previous.empty() || previous[row] == 0) break;  // nothing to take it from: null
      row = previous[row] - 1;
      in_.Seek(at[row]);
      in_.Number(1);
      const unsigned char* bits = in_.Take(bits_);
      unsigned st = 0;
      for (size_t k = 0; k <= c; ++k) {
        st = (bits[k >> 2] >> ((k & 3) * 2)) & 3;
        if (k < c && st == 0) SkipValue(k);
      }
      if (st == 0) ReadValue(b, c);
      if (st != 2) break;
    }
    in_.Seek(back);
  }

  // The decimal text with a point, as the packets' BCD cells hold it;
  // leading zeros of the whole part dropped (the platform fills the
  // precision of the column).
  std::string_view BcdText(const TPacketBuilder& b, size_t c, const unsigned char* u, size_t size) {
    const unsigned precision = u[0], places = u[1] & 0x3F;
    if (u[1] & 0x40) WrongValue(b, c, "valor BCD especial");
    if (precision > kBcdDigits || places > precision || 2 + (precision + 1) / 2 > size)
      WrongValue(b, c, "valor BCD de " + std::to_string(precision) + " dígitos inválido");
    auto digit = [&](unsigned i) {
      unsigned d = (i % 2 == 0) ? u[2 + i / 2] >> 4 : u[2 + i / 2] & 15;
      if (d > 9) WrongValue(b, c, "dígito BCD inválido");
      return static_cast<char>('0' + d);
    };
    std::string& t = bcd_;
    t.clear();
    if (u[1] & 0x80) t += '-';
    const unsigned whole = precision - places;
    bool any = false;
    for (unsigned i = 0; i < whole; ++i) {
      char d = digit(i);
      if (!any && d == '0') continue;
      any = true;
      t += d;
    }
    if (!any) t += '0';
    if (places) {
      t += '.';
      for (unsigned i = whole; i < precision; ++i) t += digit(i);
    }
    return t;
  }

  TBytes in_;
  bool keepStored_ = false;  // every stored row, not the current ones
  TStoredPacket stored_;
  std::vector<TColumn> cols_;
  std::vector<TDecode> decode_;  // cols_[c].decode, packed for the rows' loop
  size_t bits_ = 0;
  std::string bcd_, text_;  // converted values, kept across them
};

// ---- Writing --------------------------------------------------------------

class TWriter {
 public:
  std::string Write(const TPacket& packet, const TStoredPacket* stored = nullptr) {
    const auto& fields = packet.Fields();
    if (fields.size() > 0xFFFF) Fail("campos demais para o pacote binário: " + std::to_string(fields.size()));
    const size_t rows = packet.RowCount();
    if (rows > 0x7FFFFFFF) Fail("registros demais para o pacote binário");
    out_.append(reinterpret_cast<const char*>(kSignature), 4);
    Put(1, 4);
    Put(kHeaderSize, 4);
    Put(fields.size(), 2);
    Put(rows, 4);
    Put(3, 4);
    Put(0, 2);  // where the records begin, set below
    cols_.resize(fields.size());
    for (size_t c = 0; c < fields.size(); ++c) WriteField(packet, c);
    if (stored && stored->HaveLog) {
      if (stored->ChangeLog.size() > 0x7FFFFFFF) Fail("CHANGE_LOG longo demais");
      Put(1, 2);
      Name("CHANGE_LOG", "nome");
      Put(kArray | (uint32_t(kUInt) << 16) | 4, 4);
      Put(stored->ChangeLog.size(), 4);
      for (uint32_t v : stored->ChangeLog) Put(v, 4);
    } else {
      Put(0, 2);  // no dataset property
    }
    const size_t recordsAt = out_.size();
    const size_t at16 = recordsAt > 0xFFFF ? 0xFFFF : recordsAt;
    out_[22] = static_cast<char>(at16 & 0xFF);
    out_[23] = static_cast<char>(at16 >> 8);

    const size_t bits = (2 * fields.size() + 7) / 8;
    std::string mask(bits, '\0');
    for (size_t r = 0; r < rows; ++r) {
      out_ += stored && r < stored->Status.size() ? static_cast<char>(stored->Status[r]) : '\0';
      std::fill(mask.begin(), mask.end(), '\0');
      for (size_t c = 0; c < fields.size(); ++c)
        if (packet.Cell(r, c).Null) mask[c >> 2] = static_cast<char>(mask[c >> 2] | (1 << ((c & 3) * 2)));
      out_ += mask;
      for (size_t c = 0; c < fields.size(); ++c) {
        TCell cell = packet.Cell(r, c);
        if (!cell.Null) WriteValue(fields[c], c, cell);
      }
    }
    return std::move(out_);
  }

 private:
  struct TOut {
    unsigned kind = 0, size = 0;
    bool varying = false;
  };

  [[noreturn]] static void Fail(const std::string& why) {
    throw EDatabaseError("Não é possível gravar o pacote binário: " + why);
  }

  void Put(uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void Name(const std::string& name, const std::string& what) {
    if (name.size() > 255) Fail(what + " de mais de 255 bytes: " + name.substr(0, 40) + "...");
    Put(name.size(), 1);
    out_ += name;
  }
  void NumberProp(const char* name, uint64_t v) {
    Name(name, "nome");
    const unsigned size = v > 0xFFFF ? 4 : 2;
    Put((uint32_t(kUInt) << 16) | size, 4);
    Put(v, size);
  }
  void TextProp(const char* name, const std::string& v) {
    if (v.size() + 1 > 0xFFFF) Fail(std::string(name) + " longo demais");
    Name(name, "nome");
    Put(kVarying | (uint32_t(kZString) << 16) | 2, 4);
    Put(v.size() + 1, 2);
    out_ += v;
    out_ += '\0';
  }

  static unsigned LengthSize(size_t longest) { return longest <= 0xFF ? 1 : longest <= 0xFFFF ? 2 : 4; }

  void WriteField(const TPacket& packet, size_t c) {
    const TFieldDef& f = packet.Fields()[c];
    TOut& o = cols_[c];
    const char* subtype = nullptr;
    bool width = false, decimals = false;
    auto longest = [&](size_t factor) {
      size_t m = static_cast<size_t>(f.Size > 0 ? f.Size : 0) * factor;
      for (size_t r = 0; r < packet.RowCount(); ++r) {
        TCell cell = packet.Cell(r, c);
        if (!cell.Null) m = std::max(m, cell.Bytes.size() * factor);
      }
      return m;
    };
    switch (f.DataType) {
      case ftString: case ftFixedChar: case ftGuid:
        o = {kZString, LengthSize(longest(1)), true};
        width = true;
        subtype = f.DataType == ftFixedChar ? "FixedChar" : f.DataType == ftGuid ? "Guid" : nullptr;
        break;
      case ftWideString: o = {kUnicode, LengthSize(longest(2)), true}; width = true; break;
      case ftSmallint: o = {kInt, 2, false}; break;
      case ftWord: o = {kUInt, 2, false}; break;
      case ftInteger: o = {kInt, 4, false}; break;
      case ftAutoInc: o = {kInt, 4, false}; subtype = "Autoinc"; break;
      case ftLargeint: o = {kInt, 8, false}; break;
      case ftBoolean: o = {kBool, 2, false}; break;
      case ftFloat: o = {kFloat, 8, false}; break;
      case ftCurrency: o = {kFloat, 8, false}; subtype = "Money"; break;
      case ftBCD: o = {kBcd, kBcdSize, false}; width = decimals = true; break;
      case ftFMTBcd: o = {kBcd, kBcdSize, false}; width = decimals = true; subtype = "FMTBcd"; break;
      case ftDate: o = {kDate, 4, false}; break;
      case ftTime: o = {kTime, 4, false}; break;
      case ftDateTime: o = {kTimestamp, 8, false}; break;
      case ftTimeStamp: o = {kTimestamp, 8, false}; subtype = "SQLdateTime"; break;
      case ftMemo: case ftOraClob: o = {kBytes, 4, true}; subtype = "Text"; break;
      case ftFmtMemo: o = {kBytes, 4, true}; subtype = "Formatted"; break;
      case ftGraphic: o = {kBytes, 4, true}; subtype = "Graphics"; break;
      case ftBlob: case ftOraBlob: case ftTypedBinary: o = {kBytes, 4, true}; subtype = "Binary"; break;
      case ftBytes: o = {kBytes, LengthSize(longest(1)), true}; width = true; subtype = "Bytes"; break;
      case ftVarBytes: o = {kBytes, std::max(2u, LengthSize(longest(1))), true}; width = true; break;
      default:
        Fail(std::string("tipo de campo ") + FieldTypeName(f.DataType) + " (" + f.Name + ")");
    }
    if (f.Name.empty()) Fail("campo sem nome");
    Name(f.Name, "nome de campo");
    Put((o.varying ? kVarying : 0) | (uint32_t(o.kind) << 16) | o.size, 4);
    Put((f.Hidden ? kHidden : 0) | (f.ReadOnly ? kReadOnly : 0) | (f.Required ? kRequired : 0), 2);
    const size_t props = (width ? 1 : 0) + (decimals ? 1 : 0) + (subtype ? 1 : 0) + (f.Origin.empty() ? 0 : 1);
    Put(props, 2);
    if (decimals) {
      NumberProp("WIDTH", static_cast<uint64_t>(std::max(f.Precision, 0)));
      NumberProp("DECIMALS", static_cast<uint64_t>(std::max(f.Scale, 0)));
    } else if (width) {
      NumberProp("WIDTH", static_cast<uint64_t>(std::max(f.Size, 0)));
    }
    if (subtype) TextProp("SUBTYPE", subtype);
    if (!f.Origin.empty()) TextProp("ORIGIN", f.Origin);
  }

  static bool Fits(TFieldType t, int64_t v) {
    return t == ftSmallint ? (v >= INT16_MIN && v <= INT16_MAX)
           : t == ftWord  ? (v >= 0 && v <= 0xFFFF)
           : t == ftInteger || t == ftAutoInc ? (v >= INT32_MIN && v <= INT32_MAX)
                                              : true;
  }

  void WriteValue(const TFieldDef& f, size_t c, const TCell& cell) {
    const TOut& o = cols_[c];
    switch (o.kind) {
      case kInt: case kUInt:
        if (!Fits(f.DataType, cell.Int))
          Fail("valor " + std::to_string(cell.Int) + " fora do intervalo do campo " + f.Name);
        Put(static_cast<uint64_t>(cell.Int), o.size);
        return;
      case kBool: Put(cell.Int ? 0xFFFF : 0, 2); return;
      case kFloat: {
        uint64_t bits;
        std::memcpy(&bits, &cell.Float, 8);
        Put(bits, 8);
        return;
      }
      case kBcd: Bcd(f, cell.Bytes); return;
      case kDate: case kTime: case kTimestamp: {
        int64_t days, ms;
        if (!packetvalue::SplitDateTime(cell.Float, days, ms))
          Fail("data inválida no campo " + f.Name);
        days += kDayOne;
        if (o.kind != kTime && (days < 1 || days > kLastDay))
          Fail("data fora de 0001-01-01 a 9999-12-31 no campo " + f.Name);
        if (o.kind == kDate) Put(static_cast<uint64_t>(days), 4);
        else if (o.kind == kTime) Put(static_cast<uint64_t>(ms), 4);
        else {
          double v = static_cast<double>(days) * packetvalue::kMsPerDay + static_cast<double>(ms);
          uint64_t bits;
          std::memcpy(&bits, &v, 8);
          Put(bits, 8);
        }
        return;
      }
      case kUnicode: {
        Utf16String w = Cp1252ToUtf16(std::string(cell.Bytes));
        Put(w.size() * 2, o.size);
        for (auto ch : w) Put(static_cast<uint16_t>(ch), 2);
        return;
      }
      default:
        Put(cell.Bytes.size(), o.size);
        out_.append(cell.Bytes.data(), cell.Bytes.size());
    }
  }

  void Bcd(const TFieldDef& f, std::string_view v) {
    if (!packetvalue::IsDecimalText(v)) Fail("valor BCD '" + std::string(v.substr(0, 40)) + "' no campo " + f.Name);
    const bool negative = !v.empty() && v[0] == '-';
    if (negative) v.remove_prefix(1);
    const size_t point = v.find('.');
    std::string_view whole = v.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
    while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    const size_t digits = whole.size() + frac.size();
    if (digits > kBcdDigits || frac.size() > 63)
      Fail("valor BCD de mais de 64 dígitos no campo " + f.Name);
    unsigned char b[kBcdSize] = {};
    b[0] = static_cast<unsigned char>(digits);
    b[1] = static_cast<unsigned char>((negative ? 0x80 : 0) | frac.size());
    size_t i = 0;
    for (std::string_view part : {whole, frac})
      for (char ch : part) {
        const unsigned d = static_cast<unsigned>(ch - '0');
        b[2 + i / 2] = static_cast<unsigned char>(b[2 + i / 2] | (i % 2 == 0 ? d << 4 : d));
        ++i;
      }
    out_.append(reinterpret_cast<const char*>(b), kBcdSize);
  }

  std::string out_;
  std::vector<TOut> cols_;
};

}  // namespace

bool IsBinaryPacket(std::string_view bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kSignature, 4) == 0;
}

TPacketPtr ReadBinaryPacket(std::string_view bytes, TPacketAbout* about) {
  if (bytes.empty()) Bad("nenhum dado");
  TReader reader(bytes);
  return reader.Read(about);
}

std::string WriteBinaryPacket(const TPacket& packet) {
  TWriter w;
  return w.Write(packet);
}

std::string WriteStoredBinaryPacket(const TStoredPacket& packet) {
  TWriter w;
  return w.Write(*packet.Rows, &packet);
}

TStoredPacket ReadStoredBinaryPacket(std::string_view bytes, TPacketAbout* about) {
  if (bytes.empty()) Bad("nenhum dado");
  TReader reader(bytes);
  return reader.ReadStored(about);
}

TStoredPacket ReadStoredPacket(std::string_view bytes, TPacketAbout* about) {
  if (IsBinaryPacket(bytes)) return ReadStoredBinaryPacket(bytes, about);
  return ReadStoredXmlPacket(bytes, about);
}

std::string WriteStoredPacket(const TStoredPacket& packet, TDataPacketFormat format) {
  return format == dfBinary ? WriteStoredBinaryPacket(packet) : WriteStoredXmlPacket(packet);
}

TPacketPtr ReadPacket(std::string_view bytes, TPacketAbout* about) {
  if (IsBinaryPacket(bytes)) return ReadBinaryPacket(bytes, about);
  return ReadXmlPacket(bytes, about);
}

std::string WritePacket(const TPacket& packet, TDataPacketFormat format) {
  return format == dfBinary ? WriteBinaryPacket(packet) : WriteXmlPacket(packet);
}

}  // namespace carvina
