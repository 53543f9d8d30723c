// The XML data packet, read in one pass over the bytes (no DOM: the Windows
// build has no XML library, and a 100 000-row reply must load fast) and
// written in the classic layout.
//
// Value forms, both ways:
//   i1 i2 i4 i8 ui1 ui2 ui4 ui8  decimal digits, optional '-'
//   r4 r8                  C form with a point ("12.5", "1e+20"); SUBTYPE="Money": ftCurrency
//   boolean                "TRUE" / "FALSE" (case ignored; "1"/"0" read too)
//   date                   yyyymmdd
//   dateTime, SQLdateTime  yyyymmddThh:nn:ssmmm (the three millisecond digits may be left out)
//   time                   hh:nn:ssmmm (milliseconds optional)
//   fixed, fixedFMT        decimal text with a point, DECIMALS and WIDTH on the FIELD;
//                          read as "7.50" for "007.50" and "0.5" for ".5"
//   string, string.uni     the text
//   bin.hex SUBTYPE="Text" or "Formatted" (memos)  the text, as for strings
//   bin.hex, other subtypes (blobs, bytes)          base64, whitespace ignored
// (The memo and blob forms are those Free Pascal's TBufDataset writes too.)
// A FIELD may carry <PARAM Name="ORIGIN" Value="TABLE.COLUMN"/> children.
// Date and time values are written truncated to the millisecond (see
// packet_values.h). A ROW attribute is named after its FIELD; a name that
// is no XML name is written with each offending character as _xHHHH_ (its
// code point in hex) and an '_' that begins such a sequence as _x005F_, so
// that the mapping is one to one. A change log (RowState on the ROWs,
// CHANGE_LOG on PARAMS) is read as the binary form's (packet_binary.cpp).
#include "platform/db/packet_xml.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/db/packet_values.h"
#include "platform/db/xml_byte_index.h"
#include "platform/sys/base64.h"
#include "platform/sys/convert.h"
#include "platform/sys/cp1252.h"
#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"

namespace carvina {

namespace {

[[noreturn]] void Bad(const std::string& why) {
  throw EDatabaseError("Pacote de dados inválido: " + why);
}

// ---- Dates and times ----------------------------------------------------

bool Digits(const char* p, int n, int& out) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  out = v;
  return true;
}

bool ParseDate(std::string_view s, double& out) {
  int y, m, d;
  if (s.size() != 8 || !Digits(s.data(), 4, y) || !Digits(s.data() + 4, 2, m) ||
      !Digits(s.data() + 6, 2, d))
    return false;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  out = static_cast<double>(DayNumber(y, m, d));
  return true;
}

// hh:nn:ss followed by three optional millisecond digits.
bool ParseTime(std::string_view s, double& out) {
  int h, n, sec, ms = 0;
  if ((s.size() != 8 && s.size() != 11) || s[2] != ':' || s[5] != ':' ||
      !Digits(s.data(), 2, h) || !Digits(s.data() + 3, 2, n) || !Digits(s.data() + 6, 2, sec) ||
      (s.size() == 11 && !Digits(s.data() + 8, 3, ms)))
    return false;
  if (h > 23 || n > 59 || sec > 59) return false;
  out = (h * 3600000.0 + n * 60000.0 + sec * 1000.0 + ms) / kMSecsPerDay;
  return true;
}

bool ParseDateTime(std::string_view s, double& out) {
  double date, time = 0;
  if (s.size() < 8 || !ParseDate(s.substr(0, 8), date)) return false;
  if (s.size() > 8) {
    if (s[8] != 'T' || !ParseTime(s.substr(9), time)) return false;
  }
  out = JoinDateTime(date, time);
  return true;
}

void Put2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

void WriteDate(std::string& out, int64_t days) {
  int y, m, d;
  CivilDate(days, y, m, d);
  if (y < 1 || y > 9999)
    throw EDatabaseError("Data fora de 0001-01-01 a 9999-12-31 no pacote: ano " + std::to_string(y));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", y);
  out += buf;
  Put2(out, m);
  Put2(out, d);
}

void WriteTime(std::string& out, int64_t ms) {
  int t = static_cast<int>(ms);
  Put2(out, t / 3600000);
  out += ':';
  Put2(out, t / 60000 % 60);
  out += ':';
  Put2(out, t / 1000 % 60);
  int msec = t % 1000;
  out += static_cast<char>('0' + msec / 100);
  Put2(out, msec % 100);
}

// ---- ROW attribute names ----------------------------------------------------

bool NameByte(unsigned char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':') return true;
  if ((c >= '0' && c <= '9') || c == '-' || c == '.') return !first;
  // The letters of Latin-1 (1252 has the same code points there).
  return (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xB5 || c == 0xBA;
}

bool IsHex4(std::string_view s) {
  if (s.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// An '_' that begins "_xHHHH_" in the name itself.
bool EscapeLike(std::string_view name, size_t i) {
  return name[i] == '_' && i + 6 < name.size() && name[i + 1] == 'x' &&
         IsHex4(name.substr(i + 2)) && name[i + 6] == '_';
}

std::string RowAttrName(std::string_view name) {
  bool plain = !name.empty();
  for (size_t i = 0; plain && i < name.size(); ++i)
    plain = NameByte(static_cast<unsigned char>(name[i]), i == 0) && !EscapeLike(name, i);
  if (plain) return std::string(name);
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (NameByte(c, i == 0) && !EscapeLike(name, i)) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(Cp1252ToUnicode(c)));
      out += buf;
    }
  }
  return out;
}

// ---- Field types ----------------------------------------------------------

// fieldtype, SUBTYPE and whether WIDTH/DECIMALS are written, one row per
// field type; a type is written as its first row. Read back, a SUBTYPE no
// row of its fieldtype names is taken as the row without one.
struct TXmlType {
  TFieldType field;
  const char* type;
  const char* subtype;
  bool width;
  bool decimals;
};

const TXmlType kXmlTypes[] = {
    {ftString, "string", nullptr, true, false},
    {ftFixedChar, "string", "FixedChar", true, false},
    {ftGuid, "string", "Guid", true, false},
    {ftWideString, "string.uni", nullptr, true, false},
    {ftSmallint, "i2", nullptr, false, false},
    {ftWord, "ui2", nullptr, false, false},
    {ftInteger, "i4", nullptr, false, false},
    {ftAutoInc, "i4", "Autoinc", false, false},
    {ftLargeint, "i8", nullptr, false, false},
    {ftBoolean, "boolean", nullptr, false, false},
    {ftFloat, "r8", nullptr, false, false},
    {ftCurrency, "r8", "Money", false, false},
    {ftBCD, "fixed", nullptr, true, true},
    {ftFMTBcd, "fixedFMT", nullptr, true, true},
    {ftDate, "date", nullptr, false, false},
    {ftTime, "time", nullptr, false, false},
    {ftDateTime, "dateTime", nullptr, false, false},
    {ftTimeStamp, "SQLdateTime", nullptr, false, false},
    {ftMemo, "bin.hex", "Text", false, false},
    {ftFmtMemo, "bin.hex", "Formatted", false, false},
    {ftBlob, "bin.hex", "Binary", false, false},
    {ftGraphic, "bin.hex", "Graphics", false, false},
    {ftBytes, "bin.hex", "Bytes", true, false},
    {ftVarBytes, "bin.hex", "VarBytes", true, false},
    // Written as the types above, never read back as themselves.
    {ftOraClob, "bin.hex", "Text", false, false},
    {ftOraBlob, "bin.hex", "Binary", false, false},
    {ftTypedBinary, "bin.hex", "Binary", false, false},
};

// Other writers' widths of the same numbers, read as the type we write.
const std::pair<const char*, const char*> kXmlTypeAliases[] = {
    {"i1", "i2"}, {"ui1", "ui2"}, {"ui4", "i8"}, {"ui8", "i8"}, {"r4", "r8"},
};

bool FieldTypeFromXml(std::string_view type, std::string_view subtype, bool hasWidth,
                      TFieldType& out) {
  for (const auto& [other, ours] : kXmlTypeAliases)
    if (SameTextAscii(type, other)) type = ours;
  const TXmlType* plain = nullptr;
  bool known = false;
  for (const TXmlType& x : kXmlTypes) {
    if (!SameTextAscii(type, x.type)) continue;
    known = true;
    if (!x.subtype) {
      if (!plain) plain = &x;
    } else if (SameTextAscii(subtype, x.subtype)) {
      out = x.field;
      return true;
    }
  }
  if (plain) {
    out = plain->field;
    return true;
  }
  if (!known) return false;
  // bin.hex without a SUBTYPE of ours: bytes when it has a width, else a blob.
  out = subtype.empty() && hasWidth ? ftBytes : ftBlob;
  return true;
}

bool FieldTypeToXml(TFieldType t, TXmlType& out) {
  for (const TXmlType& x : kXmlTypes) {
    if (x.field == t) {
      out = x;
      return true;
    }
  }
  return false;
}

// Binary values travel in base64; memo text as it stands.
bool IsBase64(TFieldType t) {
  TXmlType x;
  return FieldTypeToXml(t, x) && std::strcmp(x.type, "bin.hex") == 0 && x.subtype != nullptr &&
         std::strcmp(x.subtype, "Text") != 0 && std::strcmp(x.subtype, "Formatted") != 0;
}

// ---- The scanner -------------------------------------------------------------

struct TAttr {
  std::string_view name;
  std::string_view raw;
  bool plain;  // no entity, control character or (in UTF-8) non-ASCII byte
};

enum class TTagKind { Start, Empty, End, Eof };

struct TTag {
  TTagKind kind = TTagKind::Eof;
  std::string_view name;
  std::vector<TAttr> attrs;
};

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class TScanner {
 public:
  TScanner(const char* p, const char* end) : p_(p), end_(end) {}
  bool utf8 = false;

  const char* Pos() const { return p_; }
  const char* End() const { return end_; }
  void Seek(const char* p) { p_ = p; }

  // The next tag, skipping whitespace, comments and processing instructions.
  void Next(TTag& tag) {
    tag.attrs.clear();
    if (!SkipToTag()) {
      tag.kind = TTagKind::Eof;
      return;
    }
    ++p_;
    if (p_ < end_ && *p_ == '/') {
      ++p_;
      tag.kind = TTagKind::End;
      tag.name = Name();
      SkipSpace();
      Expect('>');
      return;
    }
    tag.name = Name();
    for (;;) {
      SkipSpace();
      if (p_ == end_) Truncated();
      if (*p_ == '>') {
        ++p_;
        tag.kind = TTagKind::Start;
        return;
      }
      if (*p_ == '/') {
        ++p_;
        Expect('>');
        tag.kind = TTagKind::Empty;
        return;
      }
      tag.attrs.push_back(Attribute());
    }
  }

  // The declaration: the encoding it names, if any.
  void Prolog() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
      p_ += 3;
      utf8 = true;
    }
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    if (!Starts("<?xml")) return;
    const char* close = Find("?>");
    std::string_view decl(p_, static_cast<size_t>(close - p_));
    p_ = close + 2;
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return;
    size_t q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) Bad("declaração XML inválida");
    size_t qe = decl.find(decl[q], q + 1);
    if (qe == std::string_view::npos) Bad("declaração XML inválida");
    std::string_view enc = decl.substr(q + 1, qe - q - 1);
    if (SameTextAscii(enc, "utf-8") || SameTextAscii(enc, "utf8")) utf8 = true;
    else if (SameTextAscii(enc, "windows-1252") || SameTextAscii(enc, "cp1252") ||
             SameTextAscii(enc, "iso-8859-1") || SameTextAscii(enc, "latin1") ||
             SameTextAscii(enc, "us-ascii"))
      utf8 = false;
    else
      Bad("codificação não suportada '" + std::string(enc) + "'");
  }

 private:
  [[noreturn]] static void Truncated() { Bad("fim inesperado dos dados"); }

  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }

  // Past whitespace, comments, processing instructions and declarations to
  // the '<' of the next tag; false at the end of the data.
  bool SkipToTag() {
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ != '<') Bad("texto inesperado fora das marcas");
      if (Starts("<!--")) {
        SkipPast("-->");
      } else if (Starts("<?")) {
        SkipPast("?>");
      } else if (Starts("<!")) {
        SkipPast(">");
      } else {
        return true;
      }
    }
  }

  // One attribute, name="value" or name='value': its raw value and whether
  // it is plain (see TAttr).
  TAttr Attribute() {
    TAttr a;
    a.name = Name();
    SkipSpace();
    Expect('=');
    SkipSpace();
    if (p_ == end_) Truncated();
    char q = *p_;
    if (q != '"' && q != '\'') Bad("valor de atributo sem aspas");
    const char* start = ++p_;
    bool plain = true;
    const unsigned char limit = utf8 ? 0x80 : 0xFF;
    const char* e = end_;
    const char* s = p_;
    while (s < e && *s != q) {
      unsigned char c = static_cast<unsigned char>(*s);
      if (c < 0x20 || c == '&' || c >= limit || c == '<') plain = false;
      ++s;
    }
    if (s == e) Truncated();
    a.raw = std::string_view(start, static_cast<size_t>(s - start));
    a.plain = plain;
    p_ = s + 1;
    return a;
  }

  bool Starts(const char* s) const {
    size_t n = std::strlen(s);
    return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
  }
  const char* Find(const char* s) const {
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    size_t at = rest.find(s);
    if (at == std::string_view::npos) Truncated();
    return p_ + at;
  }
  void SkipPast(const char* s) { p_ = Find(s) + std::strlen(s); }
  void Expect(char c) {
    if (p_ == end_) Truncated();
    if (*p_ != c) Bad(std::string("esperado '") + c + "'");
    ++p_;
  }
  std::string_view Name() {
    const char* start = p_;
    while (p_ < end_ && !IsSpace(*p_) && *p_ != '=' && *p_ != '>' && *p_ != '/' && *p_ != '<')
      ++p_;
    if (p_ == end_) Truncated();
    if (p_ == start) Bad("nome de marca ou atributo ausente");
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  const char* p_;
  const char* end_;
};

void AppendCodePoint(std::string& out, uint32_t cp) {
  char c;
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp >= 0xA0 && cp <= 0xFF) out += static_cast<char>(cp);
  else if (UnicodeToCp1252(static_cast<char32_t>(cp), c)) out += c;
  else if (cp >= 0x80 && cp <= 0x9F) out += static_cast<char>(cp);  // raw C1 bytes survive
  else out += '?';
}

// Attribute value text: entities resolved, literal whitespace controls made
// blanks (XML attribute normalization, with CR LF as one), UTF-8 to 1252.
void Decode(std::string_view raw, bool utf8, std::string& out) {
  out.clear();
  const size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    // The bytes that stand for themselves, in one piece.
    size_t run = i;
    for (; run < n; ++run) {
      const unsigned char b = static_cast<unsigned char>(raw[run]);
      if (b == '&' || b == '<' || b == '\r' || b == '\n' || b == '\t' || (b >= 0x80 && utf8)) break;
    }
    if (run > i) {
      out.append(raw.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '&') {
      size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos || semi - i > 12)
        Bad("entidade inválida '" + std::string(raw.substr(i, std::min<size_t>(12, n - i))) + "'");
      std::string_view ent = raw.substr(i + 1, semi - i - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() >= 2 && ent[0] == '#') {
        bool hex = ent[1] == 'x' || ent[1] == 'X';
        std::string_view digits = ent.substr(hex ? 2 : 1);
        uint32_t cp = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // &#0; is accepted: the writer uses it for a text's byte 0, which
        // a database text may hold.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
            cp > 0x10FFFF)
          Bad("entidade inválida '&" + std::string(ent) + ";'");
        AppendCodePoint(out, cp);
      } else {
        Bad("entidade inválida '&" + std::string(ent) + ";'");
      }
      i = semi + 1;
    } else if (c == '<') {
      Bad("'<' dentro de um valor de atributo");
    } else if (c == '\r') {
      out += ' ';
      i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\n' || c == '\t') {
      out += ' ';
      ++i;
    } else if (c >= 0x80 && utf8) {
      char32_t cp;
      if (NextUtf8(raw, i, cp))
        AppendCodePoint(out, cp);
      else
        out += '?';
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
}

// ---- Reading --------------------------------------------------------------

class TReader {
 public:
  explicit TReader(std::string_view bytes) : sc_(bytes.data(), bytes.data() + bytes.size()) {}

  TStoredPacket ReadStored(TPacketAbout* about) {
    keepStored_ = true;
    stored_.Rows = Read(about);
    return std::move(stored_);
  }

  TPacketPtr Read(TPacketAbout* about) {
    sc_.Prolog();
    Open("DATAPACKET");
    std::vector<TFieldDef> fields;
    bool haveMeta = false, haveRows = false;
    std::unique_ptr<TPacketBuilder> builder;
    for (;;) {
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::End) break;
      if (SameTextAscii(tag_.name, "METADATA") && !haveMeta) {
        if (tag_.kind == TTagKind::Start) ReadMetadata(fields);
        haveMeta = true;
        builder = std::make_unique<TPacketBuilder>(std::move(fields));
        Prepare(*builder);
      } else if (SameTextAscii(tag_.name, "ROWDATA") && haveMeta && !haveRows) {
        if (tag_.kind == TTagKind::Start) ReadRows(*builder);
        haveRows = true;
      } else {
        Skip();
      }
    }
    if (!haveMeta) Bad("METADATA ausente");
    if (!haveRows) Bad("ROWDATA ausente");
    sc_.Next(tag_);
    if (tag_.kind != TTagKind::Eof) Bad("conteúdo após o fim do pacote");
    const size_t stored = builder->RowCount();
    if (about) {
      about->Format = dfXML;
      about->ChangeLog = haveLog_;
      about->StoredRecords = stored;
    }
    TPacketPtr all = builder->Finish();
    if (keepStored_) {
      CurrentRows(states_, changeLog_, nullptr);  // a log that names missing rows is refused here too
      stored_.Status = states_;
      stored_.ChangeLog = changeLog_;
      stored_.HaveLog = haveLog_;
      return all;
    }
    if (!haveLog_ && !anyState_) return all;
    return CurrentOnly(*all, CurrentRows(states_, changeLog_, nullptr));
  }

 private:
  void Open(const char* name) {
    sc_.Next(tag_);
    if (tag_.kind == TTagKind::Eof) Bad("nenhum elemento " + std::string(name));
    if (tag_.kind != TTagKind::Start || !SameTextAscii(tag_.name, name))
      Bad("esperado o elemento " + std::string(name));
  }

  // Skips the element just read, with everything inside it.
  void Skip() {
    if (tag_.kind != TTagKind::Start) return;
    int depth = 1;
    while (depth) {
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::Start) ++depth;
      else if (tag_.kind == TTagKind::End) --depth;
    }
  }

  std::string Text(const TAttr& a) {
    if (a.plain) return std::string(a.raw);
    Decode(a.raw, sc_.utf8, scratch_);
    return scratch_;
  }

  // The rows a change log leaves, copied into a packet of their own.
  static TPacketPtr CurrentOnly(const TPacket& all, const std::vector<size_t>& rows) {
    TPacketBuilder b(all.Fields());
    b.Reserve(rows.size());
    const size_t cols = all.Fields().size();
    for (size_t r : rows) {
      b.BeginRow();
      for (size_t c = 0; c < cols; ++c) {
        TCell cell = all.Cell(r, c);
        if (cell.Null) continue;
        switch (CellKindOf(all.Fields()[c].DataType)) {
          case TCellKind::Int: b.SetInt(c, cell.Int); break;
          case TCellKind::Float: b.SetFloat(c, cell.Float); break;
          case TCellKind::Bytes: b.SetBytes(c, cell.Bytes); break;
        }
      }
      b.EndRow();
    }
    return b.Finish();
  }

  // PARAMS CHANGE_LOG="19 4 8 20 19 8": the binary form's triplets as text.
  void ReadParams() {
    for (const TAttr& a : tag_.attrs) {
      if (!SameTextAscii(a.name, "CHANGE_LOG")) continue;
      haveLog_ = true;
      std::string text = Text(a);
      const char* p = text.data();
      const char* end = p + text.size();
      for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) break;
        uint32_t v = 0;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) Bad("CHANGE_LOG inválido");
        changeLog_.push_back(v);
        p = r.ptr;
      }
    }
  }

  void ReadMetadata(std::vector<TFieldDef>& fields) {
    bool haveFields = false;
    for (;;) {
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::End) break;
      if (SameTextAscii(tag_.name, "FIELDS") && !haveFields) {
        haveFields = true;
        if (tag_.kind == TTagKind::Start) ReadFields(fields);
      } else if (SameTextAscii(tag_.name, "PARAMS")) {
        ReadParams();
        Skip();
      } else {
        Skip();
      }
    }
    if (!haveFields) Bad("FIELDS ausente");
  }

  void ReadFields(std::vector<TFieldDef>& fields) {
    for (;;) {
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::End) return;
      if (!SameTextAscii(tag_.name, "FIELD")) {
        Skip();
        continue;
      }
      fields.push_back(ReadField());
    }
  }

  static int ToInt(std::string_view s, const char* what) {
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0)
      Bad(std::string("valor inválido de ") + what + " '" + std::string(s) + "'");
    return v;
  }

  TFieldDef ReadField() {
    TFieldDef f;
    std::string type, subtype;
    bool named = false, typed = false, hasWidth = false;
    int width = 0, decimals = 0;
    for (const TAttr& a : tag_.attrs) {
      if (SameTextAscii(a.name, "attrname")) { f.Name = Text(a); named = true; }
      else if (SameTextAscii(a.name, "fieldtype")) { type = Text(a); typed = true; }
      else if (SameTextAscii(a.name, "subtype")) subtype = Text(a);
      else if (SameTextAscii(a.name, "width")) { width = ToInt(Text(a), "WIDTH"); hasWidth = true; }
      else if (SameTextAscii(a.name, "decimals")) decimals = ToInt(Text(a), "DECIMALS");
      else if (SameTextAscii(a.name, "required")) f.Required = SameTextAscii(Text(a), "true");
      else if (SameTextAscii(a.name, "readonly")) f.ReadOnly = SameTextAscii(Text(a), "true");
      else if (SameTextAscii(a.name, "hidden")) f.Hidden = SameTextAscii(Text(a), "true");
    }
    if (!named || f.Name.empty()) Bad("FIELD sem attrname");
    if (!typed) Bad("FIELD '" + f.Name + "' sem fieldtype");
    if (!FieldTypeFromXml(type, subtype, hasWidth, f.DataType))
      Bad("tipo de campo desconhecido '" + type + "' (campo " + f.Name + ")");
    TXmlType x{};
    FieldTypeToXml(f.DataType, x);
    if (f.DataType == ftBCD || f.DataType == ftFMTBcd) {
      f.Precision = width;
      f.Scale = decimals;
    } else if (hasWidth && x.width) {
      f.Size = width;  // blobs and memos have no width
    }
    if (tag_.kind == TTagKind::Start) ReadFieldParams(f);
    return f;
  }

  // The field's own PARAM children; only ORIGIN is used.
  void ReadFieldParams(TFieldDef& f) {
    for (;;) {
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::End) return;
      if (SameTextAscii(tag_.name, "PARAM")) {
        std::string name, value;
        for (const TAttr& a : tag_.attrs) {
          if (SameTextAscii(a.name, "Name")) name = Text(a);
          else if (SameTextAscii(a.name, "Value")) value = Text(a);
        }
        if (SameTextAscii(name, "ORIGIN")) f.Origin = value;
      }
      Skip();
    }
  }

  void Prepare(const TPacketBuilder& b) {
    const auto& fields = b.Fields();
    types_.clear();
    for (const TFieldDef& f : fields) {
      forms_.push_back(FormOf(f.DataType));
      types_.push_back(f.DataType);
    }
    // The written form of each name first: a name of another field that
    // happens to look like it cannot take its place.
    for (size_t i = 0; i < fields.size(); ++i) {
      attrNames_.push_back(RowAttrName(fields[i].Name));
      fastNames_.push_back(TFastName(attrNames_.back(), sc_.utf8));
      byName_.emplace(attrNames_.back(), i);
      byUpper_.emplace(UpperCaseAscii(attrNames_.back()), i);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      byName_.emplace(fields[i].Name, i);
      byUpper_.emplace(UpperCaseAscii(fields[i].Name), i);
    }
  }

  size_t Column(const TPacketBuilder& b, std::string_view name, size_t guess) {
    const auto& fields = b.Fields();
    if (guess < fields.size() && attrNames_[guess] == name) return guess;
    auto it = byName_.find(std::string(name));
    if (it != byName_.end()) return it->second;
    auto up = byUpper_.find(UpperCaseAscii(name));
    return up != byUpper_.end() ? up->second : SIZE_MAX;
  }

  // The value forms of the field types, found once per column.
  enum class TForm : uint8_t {
    Smallint, Word, Integer, Largeint, Boolean, Float, Date, Time, DateTime, Decimal, Base64, Text,
    String  // a text that ends at its first NUL, as the platform's string fields read it
  };
  static TForm FormOf(TFieldType t) {
    switch (t) {
      case ftSmallint: return TForm::Smallint;
      case ftWord: return TForm::Word;
      case ftInteger: case ftAutoInc: return TForm::Integer;
      case ftLargeint: return TForm::Largeint;
      case ftBoolean: return TForm::Boolean;
      case ftFloat: case ftCurrency: return TForm::Float;
      case ftDate: return TForm::Date;
      case ftTime: return TForm::Time;
      case ftDateTime: case ftTimeStamp: return TForm::DateTime;
      case ftBCD: case ftFMTBcd: return TForm::Decimal;
      case ftString: case ftFixedChar: case ftWideString: case ftGuid: return TForm::String;
      default: return IsBase64(t) ? TForm::Base64 : TForm::Text;
    }
  }

  // A written name as the fast path compares it: eight bytes at a time,
  // the last eight under a mask of the name's length.
  struct TFastName {
    TFastName(const std::string& name, bool utf8) : size(name.size()) {
      std::string padded = name;
      padded.resize((name.size() + 7) / 8 * 8, '\0');
      words.resize(padded.size() / 8);
      std::memcpy(words.data(), padded.data(), padded.size());
      char mask8[8] = {};
      for (size_t i = 0; i < 8 && i + 8 * words.size() < name.size() + 8; ++i) mask8[i] = '\xFF';
      std::memcpy(&lastMask, mask8, 8);
      // In UTF-8 a name beyond ASCII would need decoding first: the
      // scanner's path looks it up (and any empty one).
      for (char c : name)
        if (utf8 && static_cast<unsigned char>(c) >= 0x80) size = SIZE_MAX;
      if (name.empty()) size = SIZE_MAX;
    }
    // Whether [p, p + n) is this name.
    bool Is(const char* p, size_t n, const char* end) const {
      if (n != size) return false;
      const size_t w = words.size();
      if (static_cast<size_t>(end - p) < 8 * w) return std::memcmp(p, words.data(), n) == 0;
      uint64_t x;
      for (size_t i = 0; i + 1 < w; ++i) {
        std::memcpy(&x, p + 8 * i, 8);
        if (x != words[i]) return false;
      }
      std::memcpy(&x, p + 8 * (w - 1), 8);
      return ((x ^ words[w - 1]) & lastMask) == 0;
    }
    size_t size;
    std::vector<uint64_t> words;  // the name, zero-padded
    uint64_t lastMask = 0;
  };

  // The column a ROW attribute of the fast path names: a field's written
  // name, exactly (they are unique, so any match is the one the scanner's
  // lookup finds too).
  size_t FastColumn(const char* name, size_t len, size_t guess, const char* end) const {
    const size_t n = fastNames_.size();
    for (size_t j = guess; j < n; ++j)
      if (fastNames_[j].Is(name, len, end)) return j;
    for (size_t j = 0; j < guess && j < n; ++j)
      if (fastNames_[j].Is(name, len, end)) return j;
    return SIZE_MAX;
  }

  // A ROW as the writer lays it out (whitespace before it aside): "<ROW",
  // then ' NAME="value"' for each value, NAME a field's written name, then
  // "/>". Such a row is read off the quote index. Any other form (other
  // spacing or quotes, unknown names, RowState, children) and any fault is
  // left to the scanner's path, which starts the row again and reports the
  // fault it meets first, as it would have without this one: false, with
  // the row not ended.
  bool FastRow(TPacketBuilder& b) {
    const char* row = sc_.Pos();
    const char* const end = sc_.End();
    while (row < end && IsSpace(*row)) ++row;  // as the scanner passes over it
    if (end - row < 5 || std::memcmp(row, "<ROW ", 5) != 0) return false;
    if (!index_) index_ = std::make_unique<TXmlByteIndex>(row, end, '"', sc_.utf8);
    // The index's place goes back to it on every way out.
    struct TPlace {
      TXmlByteIndex& index;
      TXmlByteIndex::TCursor at;
      ~TPlace() { index.Store(at); }
    } place{*index_, index_->Seek(row)};
    TXmlByteIndex::TCursor& ix = place.at;
    b.BeginRow();
    const char* cur = row + 4;
    size_t guess = 0;
    for (;;) {
      if (*cur == ' ') {
        const char* open = index_->Take(ix);
        if (open == end || open[-1] != '=' || open < cur + 3) return false;
        const size_t col = FastColumn(cur + 1, static_cast<size_t>(open - 1 - (cur + 1)), guess, end);
        if (col == SIZE_MAX) return false;
        const char* close = index_->Take(ix);
        if (close == end) return false;
        std::string_view text(open + 1, static_cast<size_t>(close - open - 1));
        if (TXmlByteIndex::Special(ix, open + 1, close)) {
          try {
            Decode(text, sc_.utf8, scratch_);
          } catch (const EDatabaseError&) {
            return false;
          }
          text = scratch_;
        }
        if (forms_[col] == TForm::String && text.data() == open + 1) b.SetBytesView(col, UpToNul(text));
        else if (forms_[col] == TForm::Text && text.data() == open + 1) b.SetBytesView(col, text);
        else if (!SetValue(b, col, text)) return false;
        guess = col + 1;
        cur = close + 1;
        if (cur == end) return false;
      } else if (*cur == '/' && end - cur >= 2 && cur[1] == '>') {
        break;
      } else {
        return false;
      }
    }
    sc_.Seek(cur + 2);
    b.EndRow();
    states_.push_back(0);
    return true;
  }

  void ReadRows(TPacketBuilder& b) {
    std::string nameBuf;
    for (;;) {
      if (FastRow(b)) continue;
      sc_.Next(tag_);
      if (tag_.kind == TTagKind::Eof) Bad("fim inesperado dos dados");
      if (tag_.kind == TTagKind::End) return;
      if (!SameTextAscii(tag_.name, "ROW")) {
        Skip();
        continue;
      }
      b.BeginRow();
      size_t guess = 0;
      uint8_t state = 0;
      for (const TAttr& a : tag_.attrs) {
        std::string_view name = a.name;
        if (sc_.utf8) {
          bool ascii = true;
          for (char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
          if (!ascii) {
            Decode(name, true, nameBuf);
            name = nameBuf;
          }
        }
        size_t col = Column(b, name, guess);
        if (col == SIZE_MAX) {
          if (SameTextAscii(name, "RowState")) {
            unsigned v = 0;
            std::string t = Text(a);
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v > 255)
              Bad("RowState inválido '" + t.substr(0, 12) + "'");
            state = static_cast<uint8_t>(v);
          }
          continue;  // other bookkeeping
        }
        guess = col + 1;
        std::string_view v = a.raw;
        if (!a.plain) {
          Decode(a.raw, sc_.utf8, scratch_);
          v = scratch_;
        }
        if (!SetValue(b, col, v)) WrongValue(b, col, v);
      }
      b.EndRow();
      states_.push_back(state);
      anyState_ |= state != 0;
      Skip();
    }
  }

  [[noreturn]] void WrongValue(const TPacketBuilder& b, size_t col, std::string_view v) {
    std::string shown(v.substr(0, 40));
    Bad("valor '" + shown + "' inválido para o campo " + b.Fields()[col].Name + " (" +
        FieldTypeName(types_[col]) + ")");
  }

  // False for a value its column's form refuses.
  // What a string field holds of a text: up to its first NUL.
  static std::string_view UpToNul(std::string_view v) {
    return v.substr(0, packetvalue::NulEnd(v.data(), v.size(), v.size()));
  }

  bool SetValue(TPacketBuilder& b, size_t col, std::string_view v) {
    switch (forms_[col]) {
      case TForm::Smallint: return SetWhole(b, col, v, -32768, 32767);
      case TForm::Word: return SetWhole(b, col, v, 0, 65535);
      case TForm::Integer: return SetWhole(b, col, v, INT32_MIN, INT32_MAX);
      case TForm::Largeint: return SetWhole(b, col, v, INT64_MIN, INT64_MAX);
      case TForm::Boolean:
        if (SameTextAscii(v, "true") || v == "1") b.SetInt(col, 1);
        else if (SameTextAscii(v, "false") || v == "0") b.SetInt(col, 0);
        else return false;
        return true;
      case TForm::Float: {
        double d = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
        b.SetFloat(col, d);
        return true;
      }
      case TForm::Date: case TForm::Time: case TForm::DateTime: {
        double d = 0;
        const TForm f = forms_[col];
        if (!(f == TForm::Date ? ParseDate(v, d) : f == TForm::Time ? ParseTime(v, d) : ParseDateTime(v, d)))
          return false;
        b.SetFloat(col, d);
        return true;
      }
      case TForm::Decimal:
        if (!packetvalue::IsDecimalText(v)) return false;
        if (packetvalue::IsCanonicalDecimal(v)) b.SetBytes(col, v);
        else b.SetBytes(col, packetvalue::CanonicalDecimal(v));
        return true;
      case TForm::Base64:
        if (!Base64Decode(v, blob_)) return false;
        b.SetBytes(col, blob_);
        return true;
      case TForm::Text:
        b.SetBytes(col, v);
        return true;
      case TForm::String:
        b.SetBytes(col, UpToNul(v));
        return true;
    }
    return false;
  }

  // A whole number within [lo, hi].
  static bool SetWhole(TPacketBuilder& b, size_t col, std::string_view v, int64_t lo, int64_t hi) {
    int64_t i = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), i);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || i < lo || i > hi)
      return false;
    b.SetInt(col, i);
    return true;
  }

  TScanner sc_;
  TTag tag_;
  std::string scratch_, blob_;
  std::vector<TFieldType> types_;
  std::vector<TForm> forms_;
  std::vector<TFastName> fastNames_;
  std::unique_ptr<TXmlByteIndex> index_;
  std::unordered_map<std::string, size_t> byName_, byUpper_;
  std::vector<std::string> attrNames_;
  bool haveLog_ = false, anyState_ = false;
  std::vector<uint32_t> changeLog_;
  std::vector<uint8_t> states_;
  bool keepStored_ = false;  // every stored row, not the current ones
  TStoredPacket stored_;
};

// ---- Writing --------------------------------------------------------------

void Escape(std::string& out, std::string_view s) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* rep;
    char num[8];
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      default:
        if (c >= 0x20) continue;
        std::snprintf(num, sizeof num, "&#%u;", static_cast<unsigned>(c));
        rep = num;
    }
    out.append(s.data() + start, i - start);
    out += rep;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void WriteNumber(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void WriteValue(std::string& out, TFieldType t, const TCell& c) {
  switch (t) {
    case ftBoolean: out += c.Int ? "TRUE" : "FALSE"; return;
    case ftFloat: case ftCurrency: {
      char buf[40];
      auto r = std::to_chars(buf, buf + sizeof buf, c.Float);
      out.append(buf, r.ptr);
      return;
    }
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
      int64_t days, ms;
      if (!packetvalue::SplitDateTime(c.Float, days, ms))
        throw EDatabaseError("Data inválida no pacote");
      if (t != ftTime) WriteDate(out, days);
      if (t == ftDateTime || t == ftTimeStamp) out += 'T';
      if (t != ftDate) WriteTime(out, ms);
      return;
    }
    default: break;
  }
  switch (CellKindOf(t)) {
    case TCellKind::Int: WriteNumber(out, c.Int); return;
    case TCellKind::Float: return;
    case TCellKind::Bytes: {
      if (IsBase64(t)) Base64Append(out, c.Bytes);
      else Escape(out, c.Bytes);
    }
  }
}

}  // namespace

TPacketPtr ReadXmlPacket(std::string_view bytes, TPacketAbout* about) {
  if (bytes.empty()) Bad("nenhum dado");
  TReader reader(bytes);
  return reader.Read(about);
}

TStoredPacket ReadStoredXmlPacket(std::string_view bytes, TPacketAbout* about) {
  if (bytes.empty()) Bad("nenhum dado");
  TReader reader(bytes);
  return reader.ReadStored(about);
}

namespace {

std::string WriteXml(const TPacket& packet, const TStoredPacket* stored) {
  const auto& fields = packet.Fields();
  std::string out;
  out.reserve(256 + fields.size() * 64 + packet.RowCount() * (16 + fields.size() * 24));
  out += "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  std::vector<std::string> prefixes;
  for (const TFieldDef& f : fields) {
    TXmlType x;
    if (!FieldTypeToXml(f.DataType, x))
      throw EDatabaseError(std::string("Tipo de campo não suportado no pacote: ") +
                           FieldTypeName(f.DataType) + " (" + f.Name + ")");
    out += "<FIELD attrname=\"";
    Escape(out, f.Name);
    out += "\" fieldtype=\"";
    out += x.type;
    out += '"';
    if (x.decimals) {
      out += " DECIMALS=\"" + std::to_string(f.Scale) + "\" WIDTH=\"" +
             std::to_string(f.Precision) + '"';
    } else if (x.width) {
      out += " WIDTH=\"" + std::to_string(f.Size) + '"';
    }
    if (x.subtype) out += std::string(" SUBTYPE=\"") + x.subtype + '"';
    if (f.Required) out += " required=\"true\"";
    if (f.ReadOnly) out += " readonly=\"true\"";
    if (f.Hidden) out += " hidden=\"true\"";
    if (f.Origin.empty()) {
      out += "/>";
    } else {
      out += "><PARAM Name=\"ORIGIN\" Value=\"";
      Escape(out, f.Origin);
      out += "\"/></FIELD>";
    }
    std::string p = " " + RowAttrName(f.Name) + "=\"";
    prefixes.push_back(std::move(p));
  }
  if (stored && stored->HaveLog) {
    out += "</FIELDS><PARAMS CHANGE_LOG=\"";
    for (size_t i = 0; i < stored->ChangeLog.size(); ++i) {
      if (i) out += ' ';
      out += std::to_string(stored->ChangeLog[i]);
    }
    out += "\"/></METADATA><ROWDATA>";
  } else {
    out += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  }
  const size_t rows = packet.RowCount();
  for (size_t r = 0; r < rows; ++r) {
    out += "<ROW";
    if (stored && r < stored->Status.size() && stored->Status[r] != 0)
      out += " RowState=\"" + std::to_string(stored->Status[r]) + '"';
    for (size_t c = 0; c < fields.size(); ++c) {
      TCell cell = packet.Cell(r, c);
      if (cell.Null) continue;
      out += prefixes[c];
      WriteValue(out, fields[c].DataType, cell);
      out += '"';
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";
  return out;
}

}  // namespace

std::string WriteXmlPacket(const TPacket& packet) { return WriteXml(packet, nullptr); }

std::string WriteStoredXmlPacket(const TStoredPacket& packet) { return WriteXml(*packet.Rows, &packet); }

}  // namespace carvina
