// The in-memory packet: every row packed into one run of bytes in a few
// large chunks, so a 100 000-row result costs a handful of allocations and
// little more than its values (the row layout is described at
// TCompactPacket).
#include "platform/db/packet.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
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

// Rows go into chunks that double up to 1 MiB. A row over a quarter of
// that gets a chunk of its own, so that a big blob does not strand the
// rest of the small rows' chunk; Trim gives back what the last chunk does
// not use.
class TChunkArena {
 public:
  char* Allocate(size_t n) {
    if (n == 0) n = 1;  // a row of no columns still needs an address
    if (n > left_) {
      if (n > kMaxChunk / 4) return NewChunk(n);
      left_ = std::max(n, next_);
      cur_ = NewChunk(left_);
      curIndex_ = chunks_.size() - 1;
      if (next_ < kMaxChunk) next_ *= 2;
    }
    char* p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
  }

  // Moves the current chunk's used bytes into a chunk of their size;
  // fix(from, to, size) is told where they went. Nothing more goes in.
  template <class Fix>
  void Trim(Fix&& fix) {
    if (left_) {
      const size_t used = sizes_[curIndex_] - left_;
      std::unique_ptr<char[]> exact(new char[used]);
      std::memcpy(exact.get(), chunks_[curIndex_].get(), used);
      fix(static_cast<const char*>(chunks_[curIndex_].get()), static_cast<const char*>(exact.get()), used);
      chunks_[curIndex_] = std::move(exact);
      sizes_[curIndex_] = used;
      held_ -= left_;
    }
    chunks_.shrink_to_fit();
    sizes_.shrink_to_fit();
    cur_ = nullptr;
    left_ = 0;
  }

  size_t Held() const {
    return held_ + chunks_.capacity() * sizeof(chunks_[0]) + sizes_.capacity() * sizeof(sizes_[0]);
  }

 private:
  static constexpr size_t kMaxChunk = size_t(1) << 20;

  char* NewChunk(size_t size) {
    chunks_.emplace_back(new char[size]);
    sizes_.push_back(size);
    held_ += size;
    return chunks_.back().get();
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> sizes_;
  size_t curIndex_ = 0;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 4096;
  size_t held_ = 0;
};

// Which columns hold numbers and which bytes, as bit masks over the
// presence bitmap's words, and the ranks a row's layout is found by.
struct TRowShape {
  size_t columns = 0;
  size_t bitmap = 0;  // bytes
  std::vector<uint64_t> numbers, bytes;

  explicit TRowShape(const std::vector<TCellKind>& kinds)
      : columns(kinds.size()), bitmap((kinds.size() + 7) / 8),
        numbers((kinds.size() + 63) / 64, 0), bytes((kinds.size() + 63) / 64, 0) {
    for (size_t c = 0; c < kinds.size(); ++c)
      (kinds[c] == TCellKind::Bytes ? bytes : numbers)[c >> 6] |= uint64_t(1) << (c & 63);
  }

  // Word w of a row's presence bitmap (bit c of byte c / 8 is column c).
  uint64_t Word(const unsigned char* present, size_t w) const {
    uint64_t v = 0;
    const size_t from = w * 8, to = std::min(bitmap, from + 8);
    for (size_t i = from; i < to; ++i) v |= uint64_t(present[i]) << (8 * (i - from));
    return v;
  }
};

// Each row: [width][presence bitmap][numbers][ends][bytes].
//  width: 1, 2 or 4, the size of each end offset: the least that holds the
//    row's byte total, so a row of texts under 256 bytes pays one byte per
//    value and only rows past 64 KiB pay four;
//  presence bitmap: a bit per column, set when the value is not null;
//  numbers: 8 bytes for each present number, in column order;
//  ends: for each present text or blob, in column order, where its bytes
//    end, counted from the first byte of the bytes part;
//  bytes: the present texts and blobs, one after another.
// Nulls take no room beyond their bit; a value is found by counting the
// present values of its kind before it. Everything is read with memcpy.
class TCompactPacket final : public TPacket {
 public:
  TCompactPacket(std::vector<TFieldDef> fields, std::vector<TCellKind> kinds, TChunkArena arena,
                 std::vector<const char*> rows)
      : fields_(std::move(fields)), kinds_(std::move(kinds)), shape_(kinds_), arena_(std::move(arena)),
        rows_(std::move(rows)) {}

  const std::vector<TFieldDef>& Fields() const override { return fields_; }
  size_t RowCount() const override { return rows_.size(); }

  TCell Cell(size_t row, size_t col) const override {
    TCell c;
    if (row >= rows_.size() || col >= fields_.size()) return c;
    const unsigned char* r = reinterpret_cast<const unsigned char*>(rows_[row]);
    const unsigned char* present = r + 1;
    if (!(present[col >> 3] & (1u << (col & 7)))) return c;
    c.Null = false;
    const size_t cw = col >> 6;
    const uint64_t below = (uint64_t(1) << (col & 63)) - 1;
    const char* numbers = reinterpret_cast<const char*>(present + shape_.bitmap);
    const TCellKind kind = kinds_[col];
    if (kind != TCellKind::Bytes) {
      size_t rank = static_cast<size_t>(std::popcount(shape_.Word(present, cw) & shape_.numbers[cw] & below));
      for (size_t w = 0; w < cw; ++w) rank += static_cast<size_t>(std::popcount(shape_.Word(present, w) & shape_.numbers[w]));
      if (kind == TCellKind::Int) std::memcpy(&c.Int, numbers + 8 * rank, 8);
      else std::memcpy(&c.Float, numbers + 8 * rank, 8);
      return c;
    }
    size_t nums = 0, texts = 0, rank = 0;
    for (size_t w = 0; w < shape_.numbers.size(); ++w) {
      const uint64_t p = shape_.Word(present, w);
      nums += static_cast<size_t>(std::popcount(p & shape_.numbers[w]));
      texts += static_cast<size_t>(std::popcount(p & shape_.bytes[w]));
      if (w < cw) rank += static_cast<size_t>(std::popcount(p & shape_.bytes[w]));
      else if (w == cw) rank += static_cast<size_t>(std::popcount(p & shape_.bytes[w] & below));
    }
    const unsigned width = r[0];
    const char* ends = numbers + 8 * nums;
    const char* bytes = ends + width * texts;
    const size_t begin = rank ? End(ends, width, rank - 1) : 0;
    c.Bytes = std::string_view(bytes + begin, End(ends, width, rank) - begin);
    return c;
  }

  size_t MemoryUsed() const override {
    size_t meta = sizeof(*this) + fields_.capacity() * sizeof(TFieldDef) + kinds_.capacity() * sizeof(TCellKind) +
                  (shape_.numbers.capacity() + shape_.bytes.capacity()) * sizeof(uint64_t);
    for (const TFieldDef& f : fields_) meta += f.Name.capacity() + f.Origin.capacity();
    return meta + arena_.Held() + rows_.capacity() * sizeof(const char*);
  }

 private:
  static size_t End(const char* ends, unsigned width, size_t i) {
    switch (width) {
      case 1: return static_cast<unsigned char>(ends[i]);
      case 2: { uint16_t v; std::memcpy(&v, ends + 2 * i, 2); return v; }
      default: { uint32_t v; std::memcpy(&v, ends + 4 * i, 4); return v; }
    }
  }

  std::vector<TFieldDef> fields_;
  std::vector<TCellKind> kinds_;
  TRowShape shape_;
  TChunkArena arena_;
  std::vector<const char*> rows_;
};

}  // namespace

struct TPacketBuilder::Impl {
  struct Slot {
    bool null = true;
    bool isFloat = false;   // which of the two numbers was set
    int64_t i = 0;
    double f = 0;
    uint32_t off = 0, len = 0;  // bytes in scratch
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
  // A row's bytes are counted with 32 bits.
  if (v.size() > UINT32_MAX - impl_->scratch.size())
    throw EDatabaseError("Valor grande demais para o campo '" + impl_->fields[col].Name + "'");
  s.null = false;
  s.off = static_cast<uint32_t>(impl_->scratch.size());
  s.len = static_cast<uint32_t>(v.size());
  impl_->scratch.append(v.data(), v.size());
}

void TPacketBuilder::EndRow() {
  Impl& m = *impl_;
  if (!m.inRow) BeginRow();
  const size_t n = m.fields.size();
  const size_t bitmap = (n + 7) / 8;
  size_t numbers = 0, texts = 0;
  uint32_t textBytes = 0;  // within 32 bits: SetBytes saw to it
  for (size_t c = 0; c < n; ++c) {
    const Impl::Slot& s = m.slots[c];
    if (s.null) continue;
    if (m.kinds[c] == TCellKind::Bytes) {
      ++texts;
      textBytes += s.len;
    } else {
      ++numbers;
    }
  }
  const unsigned width = textBytes <= 0xFF ? 1 : textBytes <= 0xFFFF ? 2 : 4;
  char* row = m.arena.Allocate(1 + bitmap + 8 * numbers + width * texts + textBytes);
  row[0] = static_cast<char>(width);
  unsigned char* present = reinterpret_cast<unsigned char*>(row + 1);
  std::memset(present, 0, bitmap);
  char* num = row + 1 + bitmap;
  char* ends = num + 8 * numbers;
  char* bytes = ends + width * texts;
  uint32_t pos = 0;
  for (size_t c = 0; c < n; ++c) {
    const Impl::Slot& s = m.slots[c];
    if (s.null) continue;
    present[c >> 3] = static_cast<unsigned char>(present[c >> 3] | (1u << (c & 7)));
    if (m.kinds[c] == TCellKind::Int) {
      int64_t v = s.isFloat ? static_cast<int64_t>(std::nearbyint(s.f)) : s.i;
      std::memcpy(num, &v, 8);
      num += 8;
    } else if (m.kinds[c] == TCellKind::Float) {
      double v = s.isFloat ? s.f : static_cast<double>(s.i);
      std::memcpy(num, &v, 8);
      num += 8;
    } else {
      if (s.len) std::memcpy(bytes + pos, m.scratch.data() + s.off, s.len);
      pos += s.len;
      if (width == 1) {
        *ends = static_cast<char>(pos);
      } else if (width == 2) {
        const uint16_t e = static_cast<uint16_t>(pos);
        std::memcpy(ends, &e, 2);
      } else {
        std::memcpy(ends, &pos, 4);
      }
      ends += width;
    }
  }
  m.rows.push_back(row);
  m.inRow = false;
}

TPacketPtr TPacketBuilder::Finish() {
  Impl& m = *impl_;
  m.arena.Trim([&](const char* from, const char* to, size_t size) {
    const std::less_equal<const char*> le;
    for (size_t i = m.rows.size(); i-- > 0;) {
      const char*& r = m.rows[i];
      if (le(from, r) && std::less<const char*>()(r, from + size)) r = to + (r - from);
    }
  });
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
