// The in-memory packet: every row packed into one run of bytes in a few
// large chunks, so a 100 000-row result costs a handful of allocations and
// far less than its XML text.
//
// Row layout: [null bitmap][uint32 end offset per column][values], values
// in column order; numbers take 8 bytes, nulls take none. The offsets are
// relative to the first value byte and read with memcpy (no alignment).
#include "platform/db/packet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"

namespace carvina {

TCellKind CellKindOf(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc:
    case ftBoolean:
      return TCellKind::Int;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime:
    case ftTimeStamp:
      return TCellKind::Float;
    default:
      return TCellKind::Bytes;
  }
}

namespace {

// The provider's rule for repeated column names: NAME, NAME_1, NAME_2...,
// never taking a name another column already has.
void MakeNamesUnique(std::vector<TFieldDef>& fields) {
  std::unordered_set<std::string> taken;
  for (const TFieldDef& f : fields) taken.insert(UpperCaseAscii(f.Name));
  std::unordered_set<std::string> seen;
  for (TFieldDef& f : fields) {
    std::string key = UpperCaseAscii(f.Name);
    if (seen.insert(key).second) continue;
    for (int n = 1;; ++n) {
      std::string candidate = f.Name + "_" + std::to_string(n);
      std::string ck = UpperCaseAscii(candidate);
      if (!taken.count(ck)) {
        taken.insert(ck);
        seen.insert(ck);
        f.Name = candidate;
        break;
      }
    }
  }
}

class TChunkArena {
 public:
  char* Allocate(size_t n) {
    if (n == 0) n = 1;  // a row of no columns still needs an address
    if (n > left_) {
      size_t size = std::max(n, next_);
      chunks_.emplace_back(new char[size]);
      held_ += size;
      cur_ = chunks_.back().get();
      left_ = size;
      if (next_ < kMaxChunk) next_ *= 2;
    }
    char* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }
  size_t Held() const { return held_ + chunks_.capacity() * sizeof(chunks_[0]); }

 private:
  static constexpr size_t kMaxChunk = size_t(1) << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 4096;
  size_t held_ = 0;
};

class TCompactPacket final : public TPacket {
 public:
  TCompactPacket(std::vector<TFieldDef> fields, std::vector<TCellKind> kinds, TChunkArena arena,
                 std::vector<const char*> rows)
      : fields_(std::move(fields)), kinds_(std::move(kinds)), arena_(std::move(arena)),
        rows_(std::move(rows)), bitmap_((fields_.size() + 7) / 8) {}

  const std::vector<TFieldDef>& Fields() const override { return fields_; }
  size_t RowCount() const override { return rows_.size(); }

  TCell Cell(size_t row, size_t col) const override {
    TCell c;
    if (row >= rows_.size() || col >= fields_.size()) return c;
    const char* r = rows_[row];
    if (r[col >> 3] & (1 << (col & 7))) return c;
    const char* ends = r + bitmap_;
    const char* data = ends + 4 * fields_.size();
    uint32_t begin = 0, end;
    if (col) std::memcpy(&begin, ends + 4 * (col - 1), 4);
    std::memcpy(&end, ends + 4 * col, 4);
    c.Null = false;
    switch (kinds_[col]) {
      case TCellKind::Int: std::memcpy(&c.Int, data + begin, 8); break;
      case TCellKind::Float: std::memcpy(&c.Float, data + begin, 8); break;
      case TCellKind::Bytes: c.Bytes = std::string_view(data + begin, end - begin); break;
    }
    return c;
  }

  size_t MemoryUsed() const override {
    size_t meta = sizeof(*this) + fields_.capacity() * sizeof(TFieldDef);
    for (const TFieldDef& f : fields_) meta += f.Name.capacity() + f.Origin.capacity();
    return meta + arena_.Held() + rows_.capacity() * sizeof(const char*);
  }

 private:
  std::vector<TFieldDef> fields_;
  std::vector<TCellKind> kinds_;
  TChunkArena arena_;
  std::vector<const char*> rows_;
  size_t bitmap_;
};

}  // namespace

struct TPacketBuilder::Impl {
  struct Slot {
    bool null = true;
    bool isFloat = false;   // which of the two numbers was set
    int64_t i = 0;
    double f = 0;
    uint32_t off = 0, len = 0;  // bytes in scratch
    const char* view = nullptr;  // or, from SetBytesView, these bytes
  };
  std::vector<TFieldDef> fields;
  std::vector<TCellKind> kinds;
  std::vector<Slot> slots;
  std::string scratch;
  TChunkArena arena;
  std::vector<const char*> rows;
  bool inRow = false;

  Slot& At(size_t col) {
    if (col >= slots.size())
      throw EDatabaseError("Coluna " + std::to_string(col) + " fora dos limites do pacote");
    return slots[col];
  }
};

TPacketBuilder::TPacketBuilder(std::vector<TFieldDef> fields) : impl_(std::make_unique<Impl>()) {
  MakeNamesUnique(fields);
  impl_->kinds.reserve(fields.size());
  for (const TFieldDef& f : fields) impl_->kinds.push_back(CellKindOf(f.DataType));
  impl_->fields = std::move(fields);
  impl_->slots.resize(impl_->fields.size());
}

TPacketBuilder::~TPacketBuilder() = default;

const std::vector<TFieldDef>& TPacketBuilder::Fields() const { return impl_->fields; }
void TPacketBuilder::Reserve(size_t rows) { impl_->rows.reserve(rows); }
size_t TPacketBuilder::RowCount() const { return impl_->rows.size(); }

void TPacketBuilder::BeginRow() {
  for (Impl::Slot& s : impl_->slots) s.null = true;
  impl_->scratch.clear();
  impl_->inRow = true;
}

void TPacketBuilder::SetNull(size_t col) { impl_->At(col).null = true; }

void TPacketBuilder::SetInt(size_t col, int64_t v) {
  Impl::Slot& s = impl_->At(col);
  if (impl_->kinds[col] == TCellKind::Bytes)
    throw EDatabaseError("Valor numérico para o campo de texto '" + impl_->fields[col].Name + "'");
  s.null = false;
  s.isFloat = false;
  s.i = v;
}

void TPacketBuilder::SetFloat(size_t col, double v) {
  Impl::Slot& s = impl_->At(col);
  if (impl_->kinds[col] == TCellKind::Bytes)
    throw EDatabaseError("Valor numérico para o campo de texto '" + impl_->fields[col].Name + "'");
  s.null = false;
  s.isFloat = true;
  s.f = v;
}

void TPacketBuilder::SetBytes(size_t col, std::string_view v) {
  Impl::Slot& s = impl_->At(col);
  if (impl_->kinds[col] != TCellKind::Bytes)
    throw EDatabaseError("Texto para o campo numérico '" + impl_->fields[col].Name + "'");
  s.null = false;
  s.view = nullptr;
  s.off = static_cast<uint32_t>(impl_->scratch.size());
  s.len = static_cast<uint32_t>(v.size());
  impl_->scratch.append(v.data(), v.size());
}

void TPacketBuilder::SetBytesView(size_t col, std::string_view v) {
  Impl::Slot& s = impl_->At(col);
  if (impl_->kinds[col] != TCellKind::Bytes)
    throw EDatabaseError("Texto para o campo numérico '" + impl_->fields[col].Name + "'");
  s.null = false;
  s.view = v.data();
  s.len = static_cast<uint32_t>(v.size());
}

void TPacketBuilder::EndRow() {
  Impl& m = *impl_;
  if (!m.inRow) BeginRow();
  const size_t n = m.fields.size();
  const size_t bitmap = (n + 7) / 8;
  size_t dataSize = 0;
  for (size_t c = 0; c < n; ++c)
    if (!m.slots[c].null) dataSize += m.kinds[c] == TCellKind::Bytes ? m.slots[c].len : 8;
  char* row = m.arena.Allocate(bitmap + 4 * n + dataSize);
  std::memset(row, 0, bitmap);
  char* ends = row + bitmap;
  char* data = ends + 4 * n;
  uint32_t pos = 0;
  for (size_t c = 0; c < n; ++c) {
    const Impl::Slot& s = m.slots[c];
    if (s.null) {
      row[c >> 3] = static_cast<char>(row[c >> 3] | (1 << (c & 7)));
    } else if (m.kinds[c] == TCellKind::Int) {
      int64_t v = s.isFloat ? static_cast<int64_t>(std::nearbyint(s.f)) : s.i;
      std::memcpy(data + pos, &v, 8);
      pos += 8;
    } else if (m.kinds[c] == TCellKind::Float) {
      double v = s.isFloat ? s.f : static_cast<double>(s.i);
      std::memcpy(data + pos, &v, 8);
      pos += 8;
    } else {
      if (s.len) std::memcpy(data + pos, s.view ? s.view : m.scratch.data() + s.off, s.len);
      pos += s.len;
    }
    std::memcpy(ends + 4 * c, &pos, 4);
  }
  m.rows.push_back(row);
  m.inRow = false;
}

TPacketPtr TPacketBuilder::Finish() {
  Impl& m = *impl_;
  m.rows.shrink_to_fit();
  auto packet = std::make_shared<TCompactPacket>(m.fields, m.kinds, std::move(m.arena),
                                                 std::move(m.rows));
  m.arena = TChunkArena();
  m.rows.clear();
  return packet;
}

}  // namespace carvina

namespace carvina {

std::vector<size_t> CurrentRows(const std::vector<uint8_t>& status,
                                const std::vector<uint32_t>& changeLog,
                                std::vector<size_t>* previous) {
  const size_t n = status.size();
  std::vector<size_t> prev(n, 0);
  std::vector<uint8_t> logged(n, 0);
  std::vector<bool> superseded(n, false);
  for (size_t t = 0; t + 2 < changeLog.size(); t += 3) {
    const uint32_t row = changeLog[t], was = changeLog[t + 1], st = changeLog[t + 2];
    if (row < 1 || row > n || was > n)
      throw EDatabaseError("Pacote de dados inválido: o CHANGE_LOG cita o registro " +
                           std::to_string(row < 1 || row > n ? row : was) + " de " +
                           std::to_string(n));
    if (was != 0 && was != row) {
      prev[row - 1] = was;
      superseded[was - 1] = true;
    }
    logged[row - 1] = static_cast<uint8_t>(logged[row - 1] | st);
  }
  struct Key {
    bool inserted;
    size_t root, row;
  };
  std::vector<Key> shown;
  shown.reserve(n);
  for (size_t r = 0; r < n; ++r) {
    const unsigned st = status[r] | logged[r];
    if ((st & 3) || superseded[r]) continue;
    // The first row of its chain of changes; a cycle in a damaged log ends the walk.
    size_t root = r;
    for (size_t steps = 0; prev[root] != 0 && steps < n; ++steps) root = prev[root] - 1;
    const bool inserted = ((status[root] | logged[root]) & 4) != 0;
    shown.push_back({inserted, root, r});
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Key& a, const Key& b) {
    if (a.inserted != b.inserted) return !a.inserted;
    return a.root < b.root;
  });
  std::vector<size_t> rows;
  rows.reserve(shown.size());
  for (const Key& k : shown) rows.push_back(k.row);
  if (previous) *previous = std::move(prev);
  return rows;
}

}  // namespace carvina
