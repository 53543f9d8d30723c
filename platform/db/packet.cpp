// The in-memory packet: every row packed into one run of bytes in a few
// large chunks, so a 100 000-row result costs a handful of allocations and
// little more than its values (the row layout is described at
// TCompactPacket).
#include "platform/db/packet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// Rows go into chunks that double up to 1 MiB (2 MiB on Linux). A row
// over a quarter of that gets a chunk of its own, so that a big blob does
// not strand the rest of the small rows' chunk; Trim gives back what the
// last chunk does not use.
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
      TChunk exact(static_cast<char*>(std::malloc(used ? used : 1)));
      if (!exact) throw std::bad_alloc();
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
#ifdef __linux__
  // A whole huge page, aligned to it and asked for as one: a large result
  // then takes one page fault per 2 MiB instead of one per 4 KiB, most of
  // the time of filling fresh memory.
  static constexpr size_t kMaxChunk = size_t(2) << 20;
#else
  static constexpr size_t kMaxChunk = size_t(1) << 20;
#endif
  struct TFree {
    void operator()(char* p) const { std::free(p); }
  };
  using TChunk = std::unique_ptr<char[], TFree>;

  char* NewChunk(size_t size) {
    char* p = nullptr;
#ifdef __linux__
    if (size == kMaxChunk) {
      p = static_cast<char*>(std::aligned_alloc(kMaxChunk, kMaxChunk));
      if (p) madvise(p, kMaxChunk, MADV_HUGEPAGE);
    }
#endif
    if (!p) p = static_cast<char*>(std::malloc(size));
    if (!p) throw std::bad_alloc();
    chunks_.emplace_back(p);
    sizes_.push_back(size);
    held_ += size;
    return chunks_.back().get();
  }

  std::vector<TChunk> chunks_;
  std::vector<size_t> sizes_;
  size_t curIndex_ = 0;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 4096;
  size_t held_ = 0;
};

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define CARVINA_POPCOUNT_DISPATCH
bool HasPopcount() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
}
#endif

// Which columns hold numbers and which bytes, as bit masks over the words
// of the presence bitmap. The bitmap is one integer of 1, 2, 4 or 8 bytes
// for up to 64 columns (so a row's is read with one load), 8-byte words
// beyond; either way it is read and written as integers of its width, so
// bit c of word c / 64 is column c whatever the byte order.
struct TRowShape {
  size_t bitmap = 0;  // bytes
  std::vector<uint64_t> numbers, bytes;

  TRowShape() = default;
  explicit TRowShape(const std::vector<TCellKind>& kinds)
      : numbers((kinds.size() + 63) / 64, 0), bytes((kinds.size() + 63) / 64, 0) {
    const size_t n = kinds.size();
    bitmap = n == 0 ? 0 : n <= 8 ? 1 : n <= 16 ? 2 : n <= 32 ? 4 : 8 * numbers.size();
    for (size_t c = 0; c < n; ++c)
      (kinds[c] == TCellKind::Bytes ? bytes : numbers)[c >> 6] |= uint64_t(1) << (c & 63);
  }

  uint64_t Load(const char* present, size_t w) const {
    switch (bitmap) {
      case 1: return static_cast<unsigned char>(present[0]);
      case 2: { uint16_t v; std::memcpy(&v, present, 2); return v; }
      case 4: { uint32_t v; std::memcpy(&v, present, 4); return v; }
      default: { uint64_t v; std::memcpy(&v, present + 8 * w, 8); return v; }
    }
  }

  void Store(char* present, size_t w, uint64_t word) const {
    switch (bitmap) {
      case 1: present[0] = static_cast<char>(word); break;
      case 2: { const uint16_t v = static_cast<uint16_t>(word); std::memcpy(present, &v, 2); break; }
      case 4: { const uint32_t v = static_cast<uint32_t>(word); std::memcpy(present, &v, 4); break; }
      default: std::memcpy(present + 8 * w, &word, 8); break;
    }
  }
};

// Each row: [numbers][ends][width][presence bitmap][bytes], the row's
// address being that of its width byte, so that what lies before it is
// counted backwards from there:
//  numbers: 8 bytes for each present number, the first column's nearest
//    to the ends;
//  ends: for each present text or blob, the first column's nearest to the
//    width, where its bytes end, counted from the first byte of the bytes
//    part;
//  width: 1, 2 or 4, the size of each end: the least that holds the row's
//    byte total, so a row of texts under 256 bytes pays one byte per value
//    and only rows past 64 KiB pay four;
//  presence bitmap: a bit per column, set when the value is not null;
//  bytes: the present texts and blobs, one after another.
// Nulls take no room beyond their bit. A text is found by counting the
// present texts before it, a number by counting the present numbers before
// it and every present text. Everything is read with memcpy.
class TCompactPacket final : public TPacket {
 public:
  TCompactPacket(std::vector<TFieldDef> fields, std::vector<TCellKind> kinds, TChunkArena arena,
                 std::vector<const char*> rows)
      : fields_(std::move(fields)), kinds_(std::move(kinds)), columns_(kinds_.size()), shape_(kinds_),
        arena_(std::move(arena)), rows_(std::move(rows)) {}

  const std::vector<TFieldDef>& Fields() const override { return fields_; }
  size_t RowCount() const override { return rows_.size(); }

  TCell Cell(size_t row, size_t col) const override {
#ifdef CARVINA_POPCOUNT_DISPATCH
    if (popcount_) return CellWithPopcount(row, col);
#endif
    return Read<false>(row, col);
  }

  size_t MemoryUsed() const override {
    size_t meta = sizeof(*this) + fields_.capacity() * sizeof(TFieldDef) + kinds_.capacity() * sizeof(TCellKind) +
                  (shape_.numbers.capacity() + shape_.bytes.capacity()) * sizeof(uint64_t);
    for (const TFieldDef& f : fields_) meta += f.Name.capacity() + f.Origin.capacity();
    return meta + arena_.Held() + rows_.capacity() * sizeof(const char*);
  }

 private:
  // The bits set in v. The targets' baselines have no popcount instruction
  // (the compiler's own count then calls a library function): the reads
  // use it where the processor has it, and count in line elsewhere.
  template <bool kInstruction>
  [[gnu::always_inline]] static size_t Count(uint64_t v) {
    if constexpr (kInstruction) {
      return static_cast<size_t>(__builtin_popcountll(v));
    } else {
      v = v - ((v >> 1) & 0x5555555555555555u);
      v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
      v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
      return static_cast<size_t>((v * 0x0101010101010101u) >> 56);
    }
  }

  template <bool kInstruction>
  [[gnu::always_inline]] TCell Read(size_t row, size_t col) const {
    TCell c;
    if (row >= rows_.size() || col >= columns_) return c;
    const char* r = rows_[row];
    if (col >= 64) return Far(r, col);
    const uint64_t word = shape_.Load(r + 1, 0);
    const uint64_t bit = uint64_t(1) << col;
    if (!(word & bit)) return c;
    c.Null = false;
    const unsigned width = static_cast<unsigned char>(r[0]);
    const TCellKind kind = kinds_[col];
    if (kind == TCellKind::Bytes) {
      const size_t rank = Count<kInstruction>(word & shape_.bytes[0] & (bit - 1));
      const size_t begin = rank ? End(r, width, rank - 1) : 0;
      c.Bytes = std::string_view(r + 1 + shape_.bitmap + begin, End(r, width, rank) - begin);
      return c;
    }
    // The row's present texts lie before its numbers: with more than one
    // bitmap word, the slow path counts them.
    if (shape_.bytes.size() > 1) return Far(r, col);
    const size_t texts = Count<kInstruction>(word & shape_.bytes[0]);
    const size_t rank = Count<kInstruction>(word & shape_.numbers[0] & (bit - 1));
    Number(c, kind, r - width * texts - 8 * (rank + 1));
    return c;
  }

#ifdef CARVINA_POPCOUNT_DISPATCH
  [[gnu::target("popcnt")]] TCell CellWithPopcount(size_t row, size_t col) const { return Read<true>(row, col); }
#endif

  static void Number(TCell& c, TCellKind kind, const char* at) {
    if (kind == TCellKind::Int) std::memcpy(&c.Int, at, 8);
    else std::memcpy(&c.Float, at, 8);
  }

  // Cell for a table of more than 64 columns, where a value's position
  // needs the counts of several bitmap words.
  TCell Far(const char* r, size_t col) const {
    TCell c;
    const char* present = r + 1;
    const size_t cw = col >> 6;
    const uint64_t bit = uint64_t(1) << (col & 63);
    const uint64_t word = shape_.Load(present, cw);
    if (!(word & bit)) return c;
    c.Null = false;
    const unsigned width = static_cast<unsigned char>(r[0]);
    const TCellKind kind = kinds_[col];
    if (kind == TCellKind::Bytes) {
      size_t rank = Count<false>(word & shape_.bytes[cw] & (bit - 1));
      for (size_t w = 0; w < cw; ++w) rank += Count<false>(shape_.Load(present, w) & shape_.bytes[w]);
      const size_t begin = rank ? End(r, width, rank - 1) : 0;
      c.Bytes = std::string_view(present + shape_.bitmap + begin, End(r, width, rank) - begin);
      return c;
    }
    size_t texts = 0, rank = Count<false>(word & shape_.numbers[cw] & (bit - 1));
    for (size_t w = 0; w < shape_.bytes.size(); ++w) {
      const uint64_t p = w == cw ? word : shape_.Load(present, w);
      texts += Count<false>(p & shape_.bytes[w]);
      if (w < cw) rank += Count<false>(p & shape_.numbers[w]);
    }
    Number(c, kind, r - width * texts - 8 * (rank + 1));
    return c;
  }

  // The end of a row's present text i.
  static size_t End(const char* row, unsigned width, size_t i) {
    switch (width) {
      case 1: return static_cast<unsigned char>(row[-1 - static_cast<std::ptrdiff_t>(i)]);
      case 2: { uint16_t v; std::memcpy(&v, row - 2 * (i + 1), 2); return v; }
      default: { uint32_t v; std::memcpy(&v, row - 4 * (i + 1), 4); return v; }
    }
  }

  std::vector<TFieldDef> fields_;
  std::vector<TCellKind> kinds_;
  size_t columns_;
#ifdef CARVINA_POPCOUNT_DISPATCH
  bool popcount_ = HasPopcount();
#endif
  TRowShape shape_;
  TChunkArena arena_;
  std::vector<const char*> rows_;
};

}  // namespace

struct TPacketBuilder::Impl {
  // A number of the current row.
  struct Number {
    int64_t i = 0;
    double f = 0;
    bool isFloat = false;  // which of the two was set
  };
  std::vector<TFieldDef> fields;
  std::vector<TCellKind> kinds;
  TRowShape shape;
  std::vector<Number> numbers;
  std::vector<TText> texts;
  std::vector<uint8_t> isText;
  // The current row's set values, a bit per column as in the row's own
  // presence bitmap: a new row clears a word or two instead of a flag per
  // column, and EndRow visits the values set only.
  std::vector<uint64_t> present;
  std::string scratch;
  TChunkArena arena;
  std::vector<const char*> rows;
  bool inRow = false;

  bool IsSet(size_t col) const { return (present[col >> 6] >> (col & 63)) & 1; }
  void Mark(size_t col) { present[col >> 6] |= uint64_t(1) << (col & 63); }

  void CheckColumn(size_t col) const {
    if (col >= fields.size())
      throw EDatabaseError("Coluna " + std::to_string(col) + " fora dos limites do pacote");
  }
  void CheckText(size_t col) const {
    CheckColumn(col);
    if (kinds[col] != TCellKind::Bytes)
      throw EDatabaseError("Texto para o campo numérico '" + fields[col].Name + "'");
  }
  Number& NumberAt(size_t col) {
    CheckColumn(col);
    if (kinds[col] == TCellKind::Bytes)
      throw EDatabaseError("Valor numérico para o campo de texto '" + fields[col].Name + "'");
    return numbers[col];
  }

  // A text or blob of `size` bytes set in column col: the row's counts
  // follow; a row's bytes are counted with 32 bits.
  void Count(TRow& r, size_t col, size_t size) {
    const uint32_t before = r.textBytes - (IsSet(col) ? texts[col].len : 0);
    if (size > UINT32_MAX - before)
      throw EDatabaseError("Valor grande demais para o campo '" + fields[col].Name + "'");
    if (!IsSet(col)) {
      ++r.textCount;
      Mark(col);
    }
    r.textBytes = before + static_cast<uint32_t>(size);
    texts[col].len = static_cast<uint32_t>(size);
  }

  // The row's texts and their ends, in column order: ends of `width` bytes.
  template <unsigned width>
  void PutTexts(char* end, char* bytes) const {
    uint32_t pos = 0;
    for (size_t w = 0; w < present.size(); ++w) {
      for (uint64_t bits = present[w] & shape.bytes[w]; bits; bits &= bits - 1) {
        const TText& s = texts[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))];
        const char* from = s.view ? s.view : scratch.data() + s.off;
        char* to = bytes + pos;
        // Short texts are the usual: copied in line, 8 bytes at a time.
        size_t k = s.len;
        if (k <= 32) {
          for (; k >= 8; k -= 8, from += 8, to += 8) std::memcpy(to, from, 8);
          for (; k; --k) *to++ = *from++;
        } else {
          std::memcpy(to, from, k);
        }
        pos += s.len;
        end -= width;
        if constexpr (width == 1) {
          *end = static_cast<char>(pos);
        } else if constexpr (width == 2) {
          const uint16_t e = static_cast<uint16_t>(pos);
          std::memcpy(end, &e, 2);
        } else {
          std::memcpy(end, &pos, 4);
        }
      }
    }
  }
};

TPacketBuilder::TPacketBuilder(std::vector<TFieldDef> fields) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  MakeNamesUnique(fields);
  m.kinds.reserve(fields.size());
  for (const TFieldDef& f : fields) m.kinds.push_back(CellKindOf(f.DataType));
  m.shape = TRowShape(m.kinds);
  m.fields = std::move(fields);
  const size_t n = m.fields.size();
  m.numbers.resize(n);
  m.texts.resize(n);
  for (TCellKind k : m.kinds) m.isText.push_back(k == TCellKind::Bytes ? 1 : 0);
  m.present.assign((n + 63) / 64, 0);
  row_.present = m.present.data();
  row_.texts = m.texts.data();
  row_.isText = m.isText.data();
  row_.columns = n;
}

TPacketBuilder::~TPacketBuilder() = default;

const std::vector<TFieldDef>& TPacketBuilder::Fields() const { return impl_->fields; }
void TPacketBuilder::Reserve(size_t rows) { impl_->rows.reserve(rows); }
size_t TPacketBuilder::RowCount() const { return impl_->rows.size(); }

void TPacketBuilder::BeginRow() {
  Impl& m = *impl_;
  std::fill(m.present.begin(), m.present.end(), 0);
  m.scratch.clear();
  row_.numbers = row_.textCount = 0;
  row_.textBytes = 0;
  m.inRow = true;
}

void TPacketBuilder::SetNull(size_t col) {
  Impl& m = *impl_;
  m.CheckColumn(col);
  if (!m.IsSet(col)) return;
  if (m.kinds[col] == TCellKind::Bytes) {
    --row_.textCount;
    row_.textBytes -= m.texts[col].len;
  } else {
    --row_.numbers;
  }
  m.present[col >> 6] &= ~(uint64_t(1) << (col & 63));
}

void TPacketBuilder::SetInt(size_t col, int64_t v) {
  Impl& m = *impl_;
  Impl::Number& s = m.NumberAt(col);
  if (!m.IsSet(col)) {
    ++row_.numbers;
    m.Mark(col);
  }
  s.isFloat = false;
  s.i = v;
}

void TPacketBuilder::SetFloat(size_t col, double v) {
  Impl& m = *impl_;
  Impl::Number& s = m.NumberAt(col);
  if (!m.IsSet(col)) {
    ++row_.numbers;
    m.Mark(col);
  }
  s.isFloat = true;
  s.f = v;
}

void TPacketBuilder::SetBytes(size_t col, std::string_view v) {
  Impl& m = *impl_;
  m.CheckText(col);
  if (v.size() > UINT32_MAX - m.scratch.size())
    throw EDatabaseError("Valor grande demais para o campo '" + m.fields[col].Name + "'");
  m.Count(row_, col, v.size());
  TText& t = m.texts[col];
  t.view = nullptr;
  t.off = static_cast<uint32_t>(m.scratch.size());
  m.scratch.append(v.data(), v.size());
}

// What the in-line SetBytesView leaves: errors, and values that may take
// the row's bytes past 32 bits.
void TPacketBuilder::SetBytesViewChecked(size_t col, std::string_view v) {
  Impl& m = *impl_;
  m.CheckText(col);
  m.Count(row_, col, v.size());
  m.texts[col].view = v.data();
}

void TPacketBuilder::EndRow() {
  Impl& m = *impl_;
  if (!m.inRow) BeginRow();
  const size_t bitmap = m.shape.bitmap, numbers = row_.numbers, texts = row_.textCount;
  const uint32_t textBytes = row_.textBytes;
  const unsigned width = textBytes <= 0xFF ? 1 : textBytes <= 0xFFFF ? 2 : 4;
  char* block = m.arena.Allocate(8 * numbers + width * texts + 1 + bitmap + textBytes);
  char* row = block + 8 * numbers + width * texts;
  row[0] = static_cast<char>(width);
  char* present = row + 1;
  // Each number goes just below the one before, below the ends.
  char* num = row - width * texts;
  for (size_t w = 0; w < m.present.size(); ++w) {
    m.shape.Store(present, w, m.present[w]);
    for (uint64_t bits = m.present[w] & m.shape.numbers[w]; bits; bits &= bits - 1) {
      const size_t c = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      const Impl::Number& s = m.numbers[c];
      num -= 8;
      if (m.kinds[c] == TCellKind::Int) {
        const int64_t v = s.isFloat ? static_cast<int64_t>(std::nearbyint(s.f)) : s.i;
        std::memcpy(num, &v, 8);
      } else {
        const double v = s.isFloat ? s.f : static_cast<double>(s.i);
        std::memcpy(num, &v, 8);
      }
    }
  }
  char* bytes = present + bitmap;
  if (width == 1) m.PutTexts<1>(row, bytes);
  else if (width == 2) m.PutTexts<2>(row, bytes);
  else m.PutTexts<4>(row, bytes);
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
