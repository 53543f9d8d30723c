#include "data/Utils.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sys/convert.h"
#include "platform/sys/errors.h"
#include "platform/sys/regional.h"

namespace carvina {

namespace {

// One search over a part of the text, which counts as a text of its own:
// its edges are boundaries. `match` is the text the word is compared with
// (small letters under rfIgnoreCase), `text` the same part as it stands,
// whose characters the boundary tests look at. `written`, when not empty,
// marks with '1' the bytes no occurrence may cover. Positions are 0-based.
bool FindIn(std::string_view match, std::string_view text, std::string_view written,
            std::string_view word, const TCharSet& delimiters, size_t& at) {
  if (word.empty() || match.empty()) return false;
  size_t from = 0;
  for (;;) {
    size_t p = match.find(word, from);
    if (p == std::string_view::npos) return false;
    size_t last = p + word.size() - 1;
    if (!written.empty() && written.substr(p, word.size()).find('1') != std::string_view::npos) {
      from = p + 1;
      continue;
    }
    bool left = p == 0 || delimiters[static_cast<unsigned char>(text[p - 1])];
    bool right = last + 1 == text.size() || delimiters[static_cast<unsigned char>(text[last + 1])];
    if (left && right) {
      at = p;
      return true;
    }
    from = p + 1;
  }
}

struct Prepared {
  std::string match;
  std::string word;
};

Prepared Prepare(const std::string& s, const std::string& w, TReplaceFlags flags) {
  if (flags.Contains(rfIgnoreCase)) return {LowerCaseAscii(s), LowerCaseAscii(w)};
  return {s, w};
}

// Frees zlib's state on every way out.
class Inflater {
 public:
  Inflater() {
    z_.zalloc = Z_NULL;
    z_.zfree = Z_NULL;
    z_.opaque = Z_NULL;
    ok_ = inflateInit(&z_) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the whole of `in` into `out` from byte `at` on, growing it as
  // needed; `out` ends right after the inflated bytes (nothing before `at`
  // is touched). More than `max` inflated bytes set tooLarge and fail.
  bool Run(std::string_view in, std::string& out, size_t at, size_t max = SIZE_MAX) {
    if (!ok_) return false;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // zlib counts in 32-bit units; a larger input is fed in pieces.
    size_t inLeft = in.size();
    // The buffer never grows past one byte more than the limit allows.
    const size_t cap = max >= SIZE_MAX - at - 1 ? SIZE_MAX : at + max + 1;
    out.resize(std::min(cap, at + (in.size() < 1024 ? 4096 : in.size() * 4)));
    size_t produced = at;
    for (;;) {
      if (z_.avail_in == 0 && inLeft > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
        z_.avail_in = chunk;
        inLeft -= chunk;
      }
      if (produced - at > max) {
        tooLarge = true;
        return false;
      }
      if (produced == out.size()) out.resize(std::min(cap, out.size() * 2));
      size_t room = std::min<size_t>(out.size() - produced, 1u << 30);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      z_.avail_out = static_cast<uInt>(room);
      int rc = inflate(&z_, Z_NO_FLUSH);
      produced += room - z_.avail_out;
      if (rc == Z_STREAM_END) {
        if (produced - at > max) {
          tooLarge = true;
          return false;
        }
        out.resize(produced);
        return true;
      }
      if (rc == Z_BUF_ERROR) {
        // No progress possible: either out of room (grow) or out of input.
        if (z_.avail_out == 0) continue;
        return false;
      }
      if (rc != Z_OK) return false;
      if (z_.avail_in == 0 && inLeft == 0 && z_.avail_out != 0) return false;  // cut short
    }
  }

  bool tooLarge = false;

 private:
  z_stream z_{};
  bool ok_ = false;
};

// Puts the target at its start on every way out.
class RewindOnExit {
 public:
  explicit RewindOnExit(TMemoryStream& s) : s_(s) {}
  ~RewindOnExit() { s_.SetPosition(0); }
  RewindOnExit(const RewindOnExit&) = delete;
  RewindOnExit& operator=(const RewindOnExit&) = delete;

 private:
  TMemoryStream& s_;
};

// The value rounded half away from zero to four decimals, from its first
// 18 significant digits as the platform's number formatting sees it.
std::string FormatFixed4(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 17);
  std::string sci(buf, r.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // digits[k] has the weight 10^(exponent - k); the integer part holds the
  // digits of weight >= 0 and four decimals follow.
  int intDigits = exponent + 1;
  std::string fixed;  // all digits down to 10^-5, zero-padded
  if (intDigits <= 0) {
    fixed.assign(static_cast<size_t>(-intDigits), '0');
    fixed += digits;
    intDigits = 0;
  } else {
    fixed = digits;
    if (static_cast<int>(fixed.size()) < intDigits) fixed.append(intDigits - fixed.size(), '0');
  }
  size_t keep = static_cast<size_t>(intDigits) + 4;
  if (fixed.size() < keep + 1) fixed.append(keep + 1 - fixed.size(), '0');
  bool roundUp = fixed[keep] >= '5';
  fixed.resize(keep);
  if (roundUp) {
    int i = static_cast<int>(keep) - 1;
    while (i >= 0 && fixed[i] == '9') fixed[i--] = '0';
    if (i >= 0) {
      ++fixed[i];
    } else {
      fixed.insert(fixed.begin(), '1');
      ++intDigits;
    }
  }
  std::string intPart = fixed.substr(0, intDigits);
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string frac = fixed.substr(intDigits);
  bool zero = intPart == "0" && frac == "0000";
  std::string out;
  if (negative && !zero) out += '-';
  out += intPart;
  out += decimalSeparator;
  out += frac;
  return out;
}

}  // namespace

TCharSet MakeCharSet(std::string_view chars) {
  TCharSet set;
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

const TCharSet& ParamDelimiters() {
  static const TCharSet set = MakeCharSet("\t\n\r !(),.?");
  return set;
}

bool FindWholeWord(const std::string& s, const std::string& w, TReplaceFlags flags, int& start,
                   int& end, const TCharSet& delimiters) {
  Prepared p = Prepare(s, w, flags);
  size_t at;
  if (!FindIn(p.match, s, {}, p.word, delimiters, at)) {
    start = 0;
    return false;
  }
  start = static_cast<int>(at) + 1;
  end = start + static_cast<int>(w.size()) - 1;
  return true;
}

std::string ReplaceWholeWord(const std::string& s, const std::string& oldWord,
                             const std::string& newWord, TReplaceFlags flags,
                             const TCharSet& delimiters) {
  TWrittenText t{s, {}};
  ReplaceWholeWord(t, oldWord, newWord, flags, delimiters);
  return std::move(t.text);
}

void ReplaceWholeWord(TWrittenText& t, const std::string& oldWord, const std::string& newWord,
                      TReplaceFlags flags, const TCharSet& delimiters) {
  // Each replacement leaves the rest of the text to be searched as a text of
  // its own; walking it in a loop keeps the stack flat however many
  // occurrences there are.
  const bool marked = !t.written.empty();
  Prepared p = Prepare(t.text, oldWord, flags);
  const std::string_view match(p.match), text(t.text), written(t.written);
  std::string out, outWritten;
  size_t restBegin = 0;
  size_t at;
  bool replaced = false;
  while (restBegin < text.size() &&
         FindIn(match.substr(restBegin), text.substr(restBegin),
                marked ? written.substr(restBegin) : std::string_view(), p.word, delimiters, at)) {
    out.append(text, restBegin, at);
    out += newWord;
    if (marked) {
      outWritten.append(written, restBegin, at);
      outWritten.append(newWord.size(), '1');
    }
    restBegin += at + oldWord.size();
    replaced = true;
    if (!flags.Contains(rfReplaceAll)) break;
  }
  if (!replaced) return;
  out.append(text, restBegin, std::string_view::npos);
  t.text.swap(out);
  if (marked) {
    outWritten.append(written, restBegin, std::string_view::npos);
    t.written.swap(outWritten);
  }
}

void DecompressStream(TMemoryStream& source, TMemoryStream& target) {
  DecompressStream(source, target, SIZE_MAX);
}

void DecompressStream(TMemoryStream& source, TMemoryStream& target, size_t maxBytes) {
  RewindOnExit rewind(target);
  if (source.Position() >= source.Size()) return;
  const std::string_view in = source.Remaining();
  source.SetPosition(source.Size());
  Inflater inflater;
  auto fail = [&] {
    if (inflater.tooLarge)
      throw EZDecompressionError("A resposta descompactada passa do limite de " +
                                 std::to_string(maxBytes >> 20) + " MB");
    throw EZDecompressionError("Error");
  };
  if (target.Position() < target.Size()) {
    // Bytes after the position are overwritten only by a complete stream.
    std::string out;
    if (!inflater.Run(in, out, 0, maxBytes)) fail();
    target.Write(out);
    return;
  }
  // Straight into the target's own buffer: the inflated bytes are written
  // once, and a failure leaves the target as it was.
  std::string& bytes = target.Bytes();
  const size_t at = target.Position();
  if (!inflater.Run(in, bytes, at, maxBytes)) {
    bytes.resize(at);
    fail();
  }
  target.SetPosition(bytes.size());
}

std::string FloatToSQL(double value) {
  std::string s = FormatFixed4(value, FormatSettings().DecimalSeparator);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string DigitsOnly(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

}  // namespace carvina
