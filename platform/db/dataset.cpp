// The client dataset. Its rows are an immutable shared packet; the first
// edit switches the dataset to an order of row references, where a
// reference is either a row of that packet or a row of its own (edited or
// inserted). Handing the packet on never copies rows, and Data() packs an
// edited dataset into a fresh packet.
#include "platform/db/dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/db/db_text.h"
#include "platform/db/packet_binary.h"
#include "platform/sys/errors.h"

namespace carvina {

namespace {

// Text types keep an empty string as a value and are cut to the field's width when written;
// SetAsString and SetValue both ask here.
bool IsTextType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString;
}

bool IsDateType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

bool IsBcdType(TFieldType t) { return t == ftBCD || t == ftFMTBcd; }

// A packet cell as a variant of its stored kind: numbers as Int64 or Double,
// dates as Date, Booleans as Boolean, everything else (BCD included, as its
// decimal text with a point) as String.
TVariant CellToVariant(const TFieldDef& def, const TCell& c) {
  if (c.Null) return TVariant::Null();
  switch (CellKindOf(def.DataType)) {
    case TCellKind::Int:
      return def.DataType == ftBoolean ? TVariant::FromBoolean(c.Int != 0) : TVariant::FromInt64(c.Int);
    case TCellKind::Float:
      return IsDateType(def.DataType) ? TVariant::FromDate(c.Float) : TVariant::FromDouble(c.Float);
    case TCellKind::Bytes:
      break;
  }
  // The bytes are copied into a string of their own, so the variant does not point into the
  // packet.
  return TVariant::FromString(std::string(c.Bytes));
}

// Declared noreturn so that a value-returning function such as AsLargeInt can end a path here
// without a return.
[[noreturn]] void NotInteger(const std::string& s) {
  throw EConvertError("'" + s + "' não é um valor inteiro válido");
}
[[noreturn]] void NotFloat(const std::string& s) {
  throw EConvertError("'" + s + "' não é um valor de ponto flutuante válido");
}
[[noreturn]] void NotDate(const std::string& s) {
  throw EConvertError("'" + s + "' não é uma data e hora válida");
}

// The local stays unset until the parser accepts the text; a refusal throws before it is read.
double TextToFloat(const std::string& s) {
  double d;
  if (!dbtext::TryStrToFloat(s, d)) NotFloat(s);
  return d;
}

int64_t TextToInt(const std::string& s) {
  int64_t i;
  if (!dbtext::TryStrToInt64(s, i)) NotInteger(s);
  return i;
}

std::string BcdText(double v, int scale) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*f", scale > 0 ? scale : 4, v);
  std::string s(buf, static_cast<size_t>(std::max(n, 0)));
  // With no scale, four decimals are printed and the spare zeros trimmed: 2.5 gives "2.5000", then
  // "2.5". The point stops the loop, so 100 goes from "100.0000" to "100." and then "100". With
  // scale 2 this step is skipped and 2.5 stays "2.50".
  if (scale <= 0) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

// While edited is false, order and owned are empty and row i is packet row i. Once it is true,
// order alone decides which rows exist and in what sequence. The packet is kept even then, since
// it still defines the columns and holds the untouched rows.
struct TDataSet::Impl {
  TPacketPtr packet;
  bool edited = false;                 // rows live in order/owned, not in packet order
  // The offset of one keeps owned slot 0 apart from packet row 0: -1 means owned[0], -3 means
  // owned[2].
  std::vector<int32_t> order;          // >= 0: packet row; < 0: owned row -(k+1)
  // Delete leaves a row's slot here unused instead of erasing it, because erasing would shift the
  // slots that other references in order count on.
  std::vector<std::vector<TVariant>> owned;
  // It is -1 when there are no rows. During an insert it still names the row that was current
  // before.
  int cur = -1;                        // 0-based current row
  // These are flags set by movement, not worked out from cur: the cursor can stand on the last row
  // with eof still false.
  bool bof = true, eof = true;
  // Indexed by packet column, not by field index, and filled only in the edit and insert states.
  std::vector<TVariant> buffer;        // the row being edited or inserted
  // Fixed by Append or Insert and used by Post as the new row's position in order.
  int insertAt = 0;
  std::vector<std::pair<int, Listener>> listeners;
  int nextListener = 1;
  // Not owned. Kept so that the destructor can detach the sources that still point at this
  // dataset.
  std::vector<TDataSource*> sources;

  size_t Columns() const { return packet ? packet->Fields().size() : 0; }
  int Count() const {
    if (!packet) return 0;
    return static_cast<int>(edited ? order.size() : packet->RowCount());
  }

  // The single place where a row number is resolved to its storage. Neither index is checked, so
  // callers must pass a row below Count() and a column below Columns().
  TVariant Stored(int row, size_t col) const {
    if (edited) {
      int32_t ref = order[static_cast<size_t>(row)];
      if (ref < 0) return owned[static_cast<size_t>(-ref - 1)][col];
      row = ref;
    }
    return CellToVariant(packet->Fields()[col], packet->Cell(static_cast<size_t>(row), col));
  }

  std::vector<TVariant> RowValues(int row) const {
    std::vector<TVariant> v(Columns());
    for (size_t c = 0; c < v.size(); ++c) v[c] = Stored(row, c);
    return v;
  }

  // Starts from the identity order, so three packet rows give 0, 1, 2 and nothing is copied. The
  // early return matters: rebuilding the order would lose earlier edits. It needs a packet.
  void MakeEditable() {
    if (edited) return;
    order.resize(packet->RowCount());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    edited = true;
  }

  // Listeners and sources are left alone, so controls stay attached when the dataset closes and
  // opens again.
  void Reset() {
    packet.reset();
    edited = false;
    order.clear();
    owned.clear();
    buffer.clear();
    cur = -1;
    bof = eof = true;
  }
};

// ---- TField --------------------------------------------------------------

TField::TField(TDataSet* dataSet, TFieldDef def) : dataSet_(dataSet), def_(std::move(def)) {}

TVariant TField::Raw() const {
  const TDataSet::Impl& m = *dataSet_->impl_;
  TDataSetState state = dataSet_->state_;
  if (state == dsInactive || column_ < 0) return TVariant::Null();
  size_t col = static_cast<size_t>(column_);
  // The buffer must win over the cursor here: in an edit the stored row still has its old values,
  // and in an insert cur names another row.
  if (state == dsEdit || state == dsInsert) return m.buffer[col];
  // An empty dataset has cur at -1 and so reads as null.
  if (m.cur < 0 || m.cur >= m.Count()) return TVariant::Null();
  return m.Stored(m.cur, col);
}

TFieldValue TField::At(int row) const {
  const TDataSet& ds = *dataSet_;
  ds.CheckActive();
  if (row < 0 || row >= ds.impl_->Count())
    throw EListError("Índice de lista fora dos limites (" + std::to_string(row) + ")");
  if (column_ < 0) return TFieldValue(def_, TVariant::Null());
  // Goes straight to the stored row and past the buffer, which is why unposted changes do not show
  // here.
  return TFieldValue(def_, ds.impl_->Stored(row, static_cast<size_t>(column_)));
}

void TField::ReadText(std::string& out) const {
  const TDataSet::Impl& m = *dataSet_->impl_;
  const TFieldType t = def_.DataType;
  // Browsing a row of the packet itself: its cell, as AsString gives it.
  if (dataSet_->state_ == dsBrowse && column_ >= 0 && m.cur >= 0 && m.cur < m.Count() &&
      (!m.edited || m.order[static_cast<size_t>(m.cur)] >= 0) && !IsBcdType(t) && t != ftBoolean) {
    const size_t row = static_cast<size_t>(m.edited ? m.order[static_cast<size_t>(m.cur)] : m.cur);
    const TCellKind kind = CellKindOf(t);
    if (kind != TCellKind::Float) {
      const TCell c = m.packet->Cell(row, static_cast<size_t>(column_));
      if (c.Null) {
        out.clear();
      } else if (kind == TCellKind::Bytes) {
        out.assign(c.Bytes);
      } else {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, c.Int);
        out.assign(buf, r.ptr);
      }
      return;
    }
  }
  out = AsString();
}

bool TField::IsNull() const { return Raw().IsNull(); }
// The cursor getters and At both convert through TFieldValue, so a rule changed there applies to
// both.
std::string TField::AsString() const { return TFieldValue(def_, Raw()).AsString(); }
int32_t TField::AsInteger() const { return TFieldValue(def_, Raw()).AsInteger(); }
int64_t TField::AsLargeInt() const { return TFieldValue(def_, Raw()).AsLargeInt(); }
double TField::AsFloat() const { return TFieldValue(def_, Raw()).AsFloat(); }
TDateTime TField::AsDateTime() const { return TFieldValue(def_, Raw()).AsDateTime(); }
bool TField::AsBoolean() const { return TFieldValue(def_, Raw()).AsBoolean(); }
TVariant TField::Value() const { return TFieldValue(def_, Raw()).Value(); }

// ---- TFieldValue ---------------------------------------------------------

std::string TFieldValue::AsString() const {
  const TVariant& v = raw_;
  if (v.IsNull()) return std::string();
  TFieldType t = def_->DataType;
  if (v.GetKind() == TVariant::vkString) {
    return IsBcdType(t) ? dbtext::DecimalToStr(v.AsString()) : v.AsString();
  }
  switch (t) {
    case ftDate: return DateToStr(v.AsDouble());
    case ftTime: return TimeToStr(v.AsDouble());
    case ftDateTime: case ftTimeStamp: return DateTimeToStr(v.AsDouble());
    case ftBoolean: return v.AsBoolean() ? "True" : "False";
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return dbtext::FloatToStr(v.AsDouble());
    default: break;
  }
  if (CellKindOf(t) == TCellKind::Int) return std::to_string(v.AsInt64());
  return v.AsString();
}

int64_t TFieldValue::AsLargeInt() const {
  const TVariant& v = raw_;
  switch (v.GetKind()) {
    case TVariant::vkNull: return 0;
    case TVariant::vkString: {
      std::string s = v.AsString();
      int64_t i;
      // The whole-number parse comes first because it is exact over 64 bits, while a double loses
      // digits above 2^53. Only a BCD text that fails it, such as one with decimals, is rounded;
      // in other fields the same text raises.
      if (dbtext::TryStrToInt64(s, i)) return i;
      if (IsBcdType(def_->DataType)) return dbtext::RoundToInt64(TextToFloat(s));
      NotInteger(s);
    }
    default: return v.AsInt64();
  }
}

int32_t TFieldValue::AsInteger() const {
  int64_t v = AsLargeInt();
  // A value beyond 32 bits raises instead of wrapping: 3000000000 is reported as no valid integer.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    NotInteger(std::to_string(v));
  return static_cast<int32_t>(v);
}

double TFieldValue::AsFloat() const {
  const TVariant& v = raw_;
  // Null reads as 0 here, so a caller that must tell the two apart has to ask IsNull first.
  if (v.IsNull()) return 0;
  if (v.GetKind() == TVariant::vkString) return TextToFloat(v.AsString());
  return v.AsDouble();
}

TDateTime TFieldValue::AsDateTime() const {
  const TVariant& v = raw_;
  if (v.IsNull()) return 0;
  if (v.GetKind() == TVariant::vkString) {
    TDateTime d;
    if (!dbtext::TryStrToDateTime(v.AsString(), d)) NotDate(v.AsString());
    return d;
  }
  return v.AsDouble();
}

bool TFieldValue::AsBoolean() const {
  const TVariant& v = raw_;
  if (v.IsNull()) return false;
  if (v.GetKind() == TVariant::vkString) {
    // The variant's own error is turned into EConvertError, so a bad text raises the same type as
    // in the other getters.
    try {
      return v.AsBoolean();
    } catch (const EVariantError&) {
      throw EConvertError("'" + v.AsString() + "' não é um valor booleano válido");
    }
  }
  return v.AsBoolean();
}

TVariant TFieldValue::Value() const {
  // Null is returned as it is; the getters below would turn it into 0, False or an empty text.
  if (raw_.IsNull()) return raw_;
  switch (def_->DataType) {
    // Integer cells are stored as Int64. These narrower types are handed out as 32-bit integers,
    // with AsInteger's range check applied.
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return TVariant::FromInteger(AsInteger());
    case ftLargeint: return TVariant::FromInt64(AsLargeInt());
    case ftFloat: return TVariant::FromDouble(AsFloat());
    case ftCurrency: case ftBCD: case ftFMTBcd: return TVariant::FromCurrency(AsFloat());
    case ftBoolean: return TVariant::FromBoolean(AsBoolean());
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return TVariant::FromDate(AsDateTime());
    default: return TVariant::FromString(AsString());
  }
}

void TField::SetValue(const TVariant& v) {
  TDataSet& ds = *dataSet_;
  if (ds.state_ != dsEdit && ds.state_ != dsInsert)
    ds.Error("Arquivo não está em modo de edição ou inserção");
  if (column_ < 0) return;
  // The packet column's type, not the field's own definition, decides how the value is stored,
  // because Data() later packs each value by that column's kind.
  const TFieldDef& col = ds.impl_->packet->Fields()[static_cast<size_t>(column_)];
  // The value is converted in full before the buffer is touched, so a conversion error leaves the
  // previous value in place.
  TVariant stored;
  if (!v.IsNull() && !v.IsUnassigned()) {
    TFieldType t = col.DataType;
    bool fromText = v.GetKind() == TVariant::vkString;
    std::string text = fromText ? v.AsString() : std::string();
    switch (CellKindOf(t)) {
      case TCellKind::Int:
        if (t == ftBoolean) stored = TVariant::FromBoolean(v.AsBoolean());
        else stored = TVariant::FromInt64(fromText ? TextToInt(text) : v.AsInt64());
        break;
      case TCellKind::Float: {
        double d;
        if (!fromText) d = v.AsDouble();
        else if (IsDateType(t)) {
          if (!dbtext::TryStrToDateTime(text, d)) NotDate(text);
        } else {
          d = TextToFloat(text);
        }
        stored = IsDateType(t) ? TVariant::FromDate(d) : TVariant::FromDouble(d);
        break;
      }
      case TCellKind::Bytes:
        if (IsBcdType(t)) {
          stored = TVariant::FromString(BcdText(fromText ? TextToFloat(text) : v.AsDouble(), col.Scale));
        } else {
          std::string s = v.AsString();
          // The field's own size comes before the packet's. With size 3, "ABCDE" is stored as
          // "ABC"; when neither gives a size the text is not cut.
          int size = def_.Size > 0 ? def_.Size : col.Size;
          if (IsTextType(t) && size > 0 && s.size() > static_cast<size_t>(size))
            s.resize(static_cast<size_t>(size));  // text fields keep their width
          stored = TVariant::FromString(std::move(s));
        }
        break;
    }
  } else {
    stored = TVariant::Null();
  }
  ds.impl_->buffer[static_cast<size_t>(column_)] = std::move(stored);
  // Sent after the buffer holds the new value, so a listener that reads the field gets it.
  ds.Notify(TDataEvent::RecordChanged);
}

void TField::SetAsString(const std::string& v) {
  // Clearing the text of an integer, float, date or Boolean field means null, as an empty text has
  // no value to convert. A text field stores the empty string itself.
  if (v.empty() && !IsTextType(def_.DataType) && CellKindOf(def_.DataType) != TCellKind::Bytes)
    SetValue(TVariant::Null());
  else
    SetValue(TVariant::FromString(v));
}

void TField::SetAsInteger(int32_t v) { SetValue(TVariant::FromInteger(v)); }
void TField::SetAsFloat(double v) { SetValue(TVariant::FromDouble(v)); }
void TField::SetAsDateTime(TDateTime v) { SetValue(TVariant::FromDate(v)); }
void TField::Clear() { SetValue(TVariant::Null()); }

// ---- TDataSet ----------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}

TDataSet::~TDataSet() {
  // Each source's pointer is cleared here, so that its later SetDataSet or destructor does not
  // reach into a dataset that is gone.
  for (TDataSource* s : impl_->sources) {
    s->dataSet_ = nullptr;
    s->listenerId_ = -1;
  }
}

void TDataSet::Error(const std::string& message) const {
  throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) Error("Não é possível realizar esta operação em um arquivo fechado");
}

void TDataSet::CheckCanModify() const {
  if (readOnly_) Error("Não é possível modificar um arquivo somente leitura");
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // A pending edit is posted before the cursor moves. If Post throws, for instance over a missing
  // required value, the caller's move does not take place and the edit stays open.
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

void TDataSet::Notify(TDataEvent e) {
  // Iterates over a copy because a listener may add or remove listeners, which would invalidate
  // iterators into the live vector.
  auto copy = impl_->listeners;
  for (auto& l : copy)
    if (l.second) l.second(e);
}

int TDataSet::AddListener(Listener l) {
  // Ids count up and are not handed out again, so removing with an old id, or with -1, removes
  // nothing.
  int id = impl_->nextListener++;
  impl_->listeners.emplace_back(id, std::move(l));
  return id;
}

void TDataSet::RemoveListener(int id) {
  auto& v = impl_->listeners;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& p) { return p.first == id; }), v.end());
}

TPacketPtr TDataSet::ProvidePacket() {
  Error("Provedor de dados ou base de dados perdidos");
}

void TDataSet::BindFields() {
  const auto& cols = impl_->packet->Fields();
  // Case is ignored, and of several columns with the same name the first is taken.
  auto find = [&](const std::string& name) -> int {
    for (size_t i = 0; i < cols.size(); ++i)
      if (SameTextAscii(cols[i].Name, name)) return static_cast<int>(i);
    return -1;
  };
  if (persistent_) {
    for (auto& f : fields_) {
      int c = find(f->FieldName());
      // Fields earlier in the loop are already bound when this throws; Open's handler unbinds
      // them.
      if (c < 0) Error("Campo '" + f->FieldName() + "' não encontrado");
      f->column_ = c;
    }
    return;
  }
  fields_.clear();
  for (size_t i = 0; i < cols.size(); ++i) {
    auto f = std::make_unique<TField>(this, cols[i]);
    // For these fields index and column are equal. A persistent field's index is its order of
    // declaration, while its column is wherever its name was found.
    f->index_ = static_cast<int>(i);
    f->column_ = static_cast<int>(i);
    fields_.push_back(std::move(f));
  }
}

void TDataSet::Open() {
  if (state_ != dsInactive) return;
  // A packet put in place by SetData is used as it is; ProvidePacket is asked only when none is
  // held.
  if (!impl_->packet) impl_->packet = ProvidePacket();
  if (!impl_->packet) Error("Provedor de dados ou base de dados perdidos");
  try {
    BindFields();
  } catch (...) {
    // A failed binding is undone entirely: no field keeps a column and the packet is dropped, so
    // the next Open asks for a packet anew. The state has not left dsInactive.
    for (auto& f : fields_) f->column_ = -1;
    impl_->Reset();
    throw;
  }
  impl_->cur = impl_->Count() > 0 ? 0 : -1;
  impl_->bof = true;
  impl_->eof = impl_->Count() == 0;
  // The state is set before the event goes out, since fields read as null while the dataset is
  // inactive.
  state_ = dsBrowse;
  Notify(TDataEvent::Opened);
}

void TDataSet::Close() {
  if (state_ == dsInactive) {
    impl_->Reset();
    return;
  }
  state_ = dsInactive;
  impl_->Reset();
  // Persistent fields outlive the close and only lose their column. The others are destroyed,
  // which ends every TField reference taken from this opening.
  if (persistent_) {
    for (auto& f : fields_) f->column_ = -1;
  } else {
    fields_.clear();
  }
  Notify(TDataEvent::Closed);
}

void TDataSet::First() {
  CheckBrowseMode();
  impl_->cur = impl_->Count() > 0 ? 0 : -1;
  impl_->bof = true;
  impl_->eof = impl_->Count() == 0;
  Notify(TDataEvent::Scrolled);
}

void TDataSet::Last() {
  CheckBrowseMode();
  impl_->cur = impl_->Count() - 1;
  // The cursor rests on the last row with eof already true, so a loop that runs until Eof does
  // nothing after Last.
  impl_->eof = true;
  impl_->bof = impl_->Count() == 0;
  Notify(TDataEvent::Scrolled);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  Impl& m = *impl_;
  int count = m.Count();
  if (count == 0) {
    m.bof = m.eof = true;
    return;
  }
  // No flag changes and no event is sent, yet a pending edit has already been posted above.
  if (distance == 0) return;
  // Summed in 64 bits because a large distance could overflow int.
  int64_t target = static_cast<int64_t>(m.cur) + distance;
  if (distance > 0) {
    m.bof = false;
    // Eof comes only from trying to pass the last row. With 5 rows and cur 3, Next gives target 4
    // and eof false; another Next gives target 5, so eof turns true and cur stays 4. A loop until
    // Eof therefore visits the last row too.
    m.eof = target >= count;
    m.cur = static_cast<int>(std::min<int64_t>(target, count - 1));
  } else {
    m.eof = false;
    m.bof = target < 0;
    m.cur = static_cast<int>(std::max<int64_t>(target, 0));
  }
  Notify(TDataEvent::Scrolled);
}

// A closed dataset is at both ends, so a loop over it stops at once.
bool TDataSet::Eof() const { return state_ == dsInactive || impl_->eof; }
bool TDataSet::Bof() const { return state_ == dsInactive || impl_->bof; }

int TDataSet::RecordCount() const { return state_ == dsInactive ? 0 : impl_->Count(); }

int TDataSet::RecNo() const {
  if (state_ == dsInactive || impl_->Count() == 0) return 0;
  // Tells where the new row will land, not where the cursor is: appending to 3 rows gives 4.
  if (state_ == dsInsert) return impl_->insertAt + 1;
  return impl_->cur + 1;
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  int count = impl_->Count();
  if (count == 0) return;
  // Numbers out of range go to the nearest end: with 5 rows, 0 selects the first and 99 the last.
  impl_->cur = std::clamp(recNo, 1, count) - 1;
  impl_->bof = impl_->eof = false;
  Notify(TDataEvent::Scrolled);
}

bool TDataSet::Locate(const std::string& fieldName, const TVariant& value) {
  CheckBrowseMode();
  // The search runs after any pending edit was posted, so it sees those values. A miss leaves the
  // cursor and its flags as they are.
  const int r = FindRow(fieldName, value);
  if (r < 0) return false;
  impl_->cur = r;
  impl_->bof = impl_->eof = false;
  Notify(TDataEvent::Scrolled);
  return true;
}

int TDataSet::FindRow(const std::string& fieldName, const TVariant& value) {
  CheckActive();
  TField& f = FieldByName(fieldName);
  const Impl& m = *impl_;
  const size_t col = static_cast<size_t>(f.column_);
  const TFieldDef& def = m.packet->Fields()[col];
  const bool wantNull = value.IsNull() || value.IsUnassigned();
  const bool text = CellKindOf(def.DataType) == TCellKind::Bytes;
  std::string wantText;
  double wantNumber = 0;
  if (!wantNull) {
    if (text) {
      wantText = value.AsString();
    } else {
      try {
        // A text sought in a date column is read as a date, so that it can be compared with the
        // stored number.
        wantNumber = value.GetKind() == TVariant::vkString && IsDateType(def.DataType)
                         ? value.AsDateTime()
                         : value.AsDouble();
      } catch (const EVariantError&) {
        return -1;  // a text that is no number equals no number
      }
    }
  }
  const int count = m.Count();
  for (int r = 0; r < count; ++r) {
    TVariant v = m.Stored(r, col);
    bool hit;
    // Null matches only null; a stored null does not count as 0 or as an empty text.
    if (v.IsNull()) hit = wantNull;
    else if (wantNull) hit = false;
    else if (text) hit = v.AsString() == wantText;
    else hit = v.AsDouble() == wantNumber;
    if (hit) return r;
  }
  return -1;
}

TField& TDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EListError("Índice de lista fora dos limites (" + std::to_string(index) + ")");
  return *fields_[static_cast<size_t>(index)];
}

TField* TDataSet::FindField(const std::string& name) {
  for (auto& f : fields_)
    if (SameTextAscii(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) {
  TField* f = FindField(name);
  if (!f) Error("Campo '" + name + "' não encontrado");
  return *f;
}

TField& TDataSet::AddPersistentField(TFieldDef def, std::string componentName) {
  if (state_ != dsInactive) Error("Não é possível realizar esta operação em um arquivo aberto");
  // The first persistent field drops any fields built from a packet, so the two kinds do not mix.
  if (!persistent_) fields_.clear();
  persistent_ = true;
  auto f = std::make_unique<TField>(this, std::move(def));
  f->SetName(std::move(componentName));
  f->index_ = static_cast<int>(fields_.size());
  fields_.push_back(std::move(f));
  // The reference stays good as more fields are added, since the vector holds pointers and the
  // field itself does not move.
  return *fields_.back();
}

void TDataSet::Append() {
  CheckBrowseMode();
  CheckCanModify();
  // Counted after CheckBrowseMode, because posting a pending insert there adds a row.
  impl_->insertAt = impl_->Count();
  impl_->buffer.assign(impl_->Columns(), TVariant::Null());
  state_ = dsInsert;
  impl_->eof = true;
  Notify(TDataEvent::StateChanged);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  // The new row goes before the current one: with A, B, C and cur 1, Post gives A, X, B, C. In an
  // empty dataset cur is -1, hence the floor at 0.
  impl_->insertAt = std::max(impl_->cur, 0);
  impl_->buffer.assign(impl_->Columns(), TVariant::Null());
  state_ = dsInsert;
  Notify(TDataEvent::StateChanged);
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckCanModify();
  if (impl_->Count() == 0) {
    Append();
    return;
  }
  // Edits go to a copy of the row, so the stored one stays as it was until Post and Cancel only
  // has to drop the copy.
  impl_->buffer = impl_->RowValues(impl_->cur);
  state_ = dsEdit;
  Notify(TDataEvent::StateChanged);
}

void TDataSet::Post() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  Impl& m = *impl_;
  // Checked before anything is moved or the state changes, so after a missing value the caller can
  // fill it in and post again.
  for (auto& f : fields_)
    if (f->Required() && f->column_ >= 0 && m.buffer[static_cast<size_t>(f->column_)].IsNull())
      throw EDatabaseError("Campo '" + f->DisplayLabel() + "' deve ter um valor");
  m.MakeEditable();
  if (state_ == dsEdit) {
    int32_t& ref = m.order[static_cast<size_t>(m.cur)];
    // A row edited before already has a slot and is overwritten there. A packet row gets a new
    // slot, and only its reference changes; the shared packet is not written to.
    if (ref < 0) {
      m.owned[static_cast<size_t>(-ref - 1)] = std::move(m.buffer);
    } else {
      m.owned.push_back(std::move(m.buffer));
      // Taken after the push: with 3 owned rows the new one is owned[2] and its reference is -3.
      ref = -static_cast<int32_t>(m.owned.size());
    }
  } else {
    m.owned.push_back(std::move(m.buffer));
    int32_t ref = -static_cast<int32_t>(m.owned.size());
    m.order.insert(m.order.begin() + m.insertAt, ref);
    // The cursor moves to the new row only now that it exists in order.
    m.cur = m.insertAt;
  }
  m.buffer.clear();
  m.bof = m.eof = false;
  state_ = dsBrowse;
  Notify(TDataEvent::DataChanged);
  Notify(TDataEvent::StateChanged);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  // The cursor was not moved by Edit, Append or Insert, so the row that was current before shows
  // again.
  impl_->buffer.clear();
  state_ = dsBrowse;
  Notify(TDataEvent::StateChanged);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    // A row being inserted exists only in the buffer, so cancelling is all the deletion it needs.
    Cancel();
    return;
  }
  Impl& m = *impl_;
  if (m.Count() == 0) Error("Não é possível realizar esta operação em um arquivo vazio");
  CheckCanModify();
  if (state_ == dsEdit) Cancel();
  m.MakeEditable();
  m.order.erase(m.order.begin() + m.cur);
  int count = m.Count();
  // The next row slides into the deleted one's place. Deleting the last of 3 rows moves cur from 2
  // to 1, and deleting the only row leaves -1.
  if (m.cur >= count) m.cur = count - 1;
  m.bof = m.cur <= 0;
  m.eof = count == 0;
  Notify(TDataEvent::DataChanged);
}

void TDataSet::EmptyDataSet() {
  CheckActive();
  CheckCanModify();
  Cancel();
  Impl& m = *impl_;
  // Must come before the clearing: without the edited flag, Count() would go on counting the
  // packet's rows. The packet remains for its columns.
  m.MakeEditable();
  m.order.clear();
  m.owned.clear();
  m.cur = -1;
  m.bof = m.eof = true;
  Notify(TDataEvent::DataChanged);
}

void TDataSet::CreateDataSet() {
  if (!persistent_) Error("Campos ou definições de campos ausentes");
  std::vector<TFieldDef> defs;
  for (auto& f : fields_) defs.push_back(f->Def());
  // A packet with the declared columns and no rows goes through SetData, so whatever the dataset
  // held before is replaced.
  SetData(TPacketBuilder(std::move(defs)).Finish());
}

TPacketPtr TDataSet::Data() const {
  Impl& m = *impl_;
  // An unedited dataset hands out the very packet it holds, or null when it has none. Changes
  // still in the buffer are not part of the result.
  if (!m.packet || !m.edited) return m.packet;
  TPacketBuilder b(m.packet->Fields());
  const size_t cols = m.Columns();
  b.Reserve(m.order.size());
  // Rows are packed in cursor order, so row numbers, and with them cur, stay valid afterwards.
  for (int32_t ref : m.order) {
    b.BeginRow();
    if (ref >= 0) {
      for (size_t c = 0; c < cols; ++c) {
        TCell cell = m.packet->Cell(static_cast<size_t>(ref), c);
        if (cell.Null) continue;
        // Packet cells are copied by kind, without a detour through variants.
        switch (CellKindOf(m.packet->Fields()[c].DataType)) {
          case TCellKind::Int: b.SetInt(c, cell.Int); break;
          case TCellKind::Float: b.SetFloat(c, cell.Float); break;
          case TCellKind::Bytes: b.SetBytes(c, cell.Bytes); break;
        }
      }
    } else {
      const auto& row = m.owned[static_cast<size_t>(-ref - 1)];
      for (size_t c = 0; c < cols; ++c) {
        const TVariant& v = row[c];
        if (v.IsNull()) continue;
        switch (CellKindOf(m.packet->Fields()[c].DataType)) {
          case TCellKind::Int: b.SetInt(c, v.AsInt64()); break;
          case TCellKind::Float: b.SetFloat(c, v.AsDouble()); break;
          case TCellKind::Bytes: b.SetBytes(c, v.AsString()); break;
        }
      }
    }
    b.EndRow();
  }
  // The packed rows replace the edits; the dataset reads the same values.
  m.packet = b.Finish();
  // Cleared only once the new packet is built, so an exception while packing leaves the edits
  // intact. Holders of the earlier packet keep it unchanged.
  m.edited = false;
  m.order.clear();
  m.owned.clear();
  return m.packet;
}

void TDataSet::SetData(TPacketPtr packet) {
  // The parameter holds its own share of the packet, so passing in this dataset's own Data()
  // survives the close.
  Close();
  if (!packet) return;
  impl_->packet = std::move(packet);
  Open();
}

void TDataSet::LoadFromStream(TMemoryStream& stream) {
  Close();
  TPacketPtr p = ReadPacket(stream.Remaining());
  // Moved only after the read, which depends on the position; if ReadPacket throws, the stream
  // stays where it was and the dataset stays closed.
  stream.SetPosition(stream.Size());
  SetData(std::move(p));
}

void TDataSet::LoadFromText(const std::string& xml) {
  Close();
  if (xml.empty()) return;
  SetData(ReadPacket(xml));
}

void TDataSet::SaveToStream(TMemoryStream& stream, TDataPacketFormat format) const {
  // Saving an edited dataset also packs it, so its edits become packet rows although the method is
  // const.
  TPacketPtr p = Data();
  if (!p) Error("Provedor de dados ou base de dados perdidos");
  stream.Write(WritePacket(*p, format));
}

// ---- TDataSource -------------------------------------------------------

TDataSource::~TDataSource() { SetDataSet(nullptr); }

void TDataSource::SetDataSet(TDataSet* ds) {
  // Setting the same dataset again must not register a second listener.
  if (ds == dataSet_) return;
  if (dataSet_) {
    // The old registration is removed while listenerId_ still holds its id.
    dataSet_->RemoveListener(listenerId_);
    auto& v = dataSet_->impl_->sources;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  dataSet_ = ds;
  listenerId_ = -1;
  if (ds) {
    // The handler is looked up at each event, so it can be set or replaced after the dataset is
    // attached. The lambda holds this, which is why the destructor detaches.
    listenerId_ = ds->AddListener([this](TDataEvent e) {
      if (onChange_) onChange_(e);
    });
    ds->impl_->sources.push_back(this);
  }
}

}  // namespace carvina
