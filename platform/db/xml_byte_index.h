// The positions of the bytes that shape a run of XML attributes: its '"'
// quotes and the bytes that make a value need decoding (an entity's '&', a
// '<', a control byte and, in UTF-8, every byte beyond ASCII). The XML
// reader walks a 100 000-row ROWDATA from quote to quote on this index
// instead of scanning each value for its end: the index is found 64 bytes
// at a time, a chunk ahead of the reader, so the reader's next position no
// longer waits on the scan of the value before it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace carvina {

class TXmlByteIndex {
 public:
  // Over [begin, end), quotes of the given kind ('"' or '\'').
  TXmlByteIndex(const char* begin, const char* end, char quote, bool utf8)
      : filled_(begin), end_(end), quote_(quote), utf8_(utf8),
        quotes_(new const char*[kChunk + 8]) {}

  // A reader's place in the index. The reader keeps it in variables of its
  // own while it walks a row, where they can stay in registers across the
  // calls it makes, and gives it back with Store.
  struct TCursor {
    const char* const* quote;  // the next quote
    const char* const* quotesEnd;
    const char* const* special;  // the next special, or one before from
    const char* const* specialsEnd;
  };

  // The place after the quotes before p. Positions asked for do not go
  // back (quotes before an earlier p may be dropped already).
  TCursor Seek(const char* p) {
    while (qi_ < qn_ && quotes_[qi_] < p) ++qi_;
    if (qi_ == qn_) Refill(p);
    return Cursor();
  }

  void Store(const TCursor& c) {
    qi_ = static_cast<size_t>(c.quote - quotes_.get());
    si_ = static_cast<size_t>(c.special - specials_.data());
  }

  // The next quote, or end when none is left.
  const char* Take(TCursor& c) {
    if (c.quote == c.quotesEnd) {
      Store(c);
      if (!More()) return end_;
      c = Cursor();
    }
    return *c.quote++;
  }

  // Whether [from, to) holds a byte to decode; `to` is a quote Take gave.
  static bool Special(TCursor& c, const char* from, const char* to) {
    while (c.special != c.specialsEnd && *c.special < from) ++c.special;
    return c.special != c.specialsEnd && *c.special < to;
  }

 private:
  static constexpr size_t kChunk = 8192;

  TCursor Cursor() const {
    return {quotes_.get() + qi_, quotes_.get() + qn_, specials_.data() + si_, specials_.data() + sn_};
  }

  // Indexes chunks until one has a quote; false at the end.
  bool More() {
    while (qi_ == qn_) {
      if (filled_ == end_) return false;
      if (qi_) taken_ = quotes_[qi_ - 1];
      // The specials after the last quote taken may lie in the value it opens.
      Refill(taken_ ? taken_ + 1 : filled_);
    }
    return true;
  }

  // Drops what lies before keep and indexes the next chunk.
  void Refill(const char* keep) {
    qn_ = qi_ = 0;  // only refilled when no quote at keep or after is left
    size_t s = si_;
    while (s < sn_ && specials_[s] < keep) ++s;
    // Kept specials pile up while a value runs over chunks without a quote.
    if (s) std::memmove(specials_.data(), specials_.data() + s, (sn_ - s) * sizeof(const char*));
    sn_ -= s;
    si_ = 0;
    if (specials_.size() < sn_ + kChunk) specials_.resize(sn_ + kChunk);
    if (filled_ < keep) filled_ = keep;
    const char* to = end_ - filled_ > static_cast<std::ptrdiff_t>(kChunk) ? filled_ + kChunk : end_;
    Index(filled_, to);
    filled_ = to;
  }

  void Index(const char* p, const char* to) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(quote_), amp = _mm_set1_epi8('&'),
                  lt = _mm_set1_epi8('<'), control = _mm_set1_epi8(0x1F);
    const int high = utf8_ ? 0xFFFF : 0;
    for (; to - p >= 64; p += 64) {
      uint64_t q = 0, s = 0;
      __m128i found = _mm_setzero_si128();  // quotes per byte lane (no popcnt in the base sets)
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i sp = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                        _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
        const __m128i eq = _mm_cmpeq_epi8(v, quote);
        found = _mm_sub_epi8(found, eq);
        q |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << (16 * k);
        s |= static_cast<uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(sp) | (_mm_movemask_epi8(v) & high)))
             << (16 * k);
      }
      // Eight positions written whatever their number (the ones past it are
      // overwritten later), so that the usual few take no branch.
      const __m128i sums = _mm_sad_epu8(found, _mm_setzero_si128());
      const size_t count = static_cast<size_t>(_mm_cvtsi128_si32(sums) +
                                               _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
      const char** out = quotes_.get() + qn_;
      for (int i = 0; i < 8; ++i) {
        out[i] = p + __builtin_ctzll(q | (uint64_t(1) << 63));
        q &= q - 1;
      }
      for (size_t i = 8; q; ++i, q &= q - 1) out[i] = p + __builtin_ctzll(q);
      qn_ += count;
      for (; s; s &= s - 1) specials_[sn_++] = p + __builtin_ctzll(s);
    }
#endif
    for (; p < to; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == static_cast<unsigned char>(quote_)) quotes_[qn_++] = p;
      else if (c < 0x20 || c == '&' || c == '<' || (utf8_ && c >= 0x80)) specials_[sn_++] = p;
    }
  }

  const char* filled_;  // indexed up to here
  const char* end_;
  char quote_;
  bool utf8_;
  std::unique_ptr<const char*[]> quotes_;
  std::vector<const char*> specials_;
  const char* taken_ = nullptr;
  size_t qi_ = 0, qn_ = 0, si_ = 0, sn_ = 0;
};

}  // namespace carvina
