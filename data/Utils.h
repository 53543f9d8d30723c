// Text and stream helpers of the data access layer: whole-word search and
// replacement for writing parameter values into SQL text, inflation of the
// web server's compressed replies, SQL number literals and digit filtering.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "platform/sys/stream.h"

namespace carvina {

enum TReplaceFlag : unsigned {
  rfReplaceAll = 1u << 0,
  rfIgnoreCase = 1u << 1,
};

class TReplaceFlags {
 public:
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(TReplaceFlag f) : bits_(f) {}
  constexpr bool Contains(TReplaceFlag f) const { return (bits_ & f) != 0; }
  constexpr TReplaceFlags operator|(TReplaceFlags o) const { return TReplaceFlags(bits_ | o.bits_); }
  constexpr bool operator==(const TReplaceFlags&) const = default;

 private:
  constexpr explicit TReplaceFlags(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

constexpr TReplaceFlags operator|(TReplaceFlag a, TReplaceFlag b) {
  return TReplaceFlags(a) | TReplaceFlags(b);
}

// A set of 8-bit characters; a member of the text counts as a word boundary.
using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view chars);
// What may stand around a parameter reference in SQL text: tab, LF, CR,
// blank, "!", "(", ")", ",", "." and "?".
const TCharSet& ParamDelimiters();

// The first occurrence of w in s that has a boundary (the text's edge or a
// delimiter) on both sides; start and end are the 1-based positions of its
// first and last characters, meaningful only when found. A rejected
// candidate is passed over one character at a time, so overlapping ones
// are still found. With rfIgnoreCase only A-Z and a-z are matched across
// case. An empty w or s is never found.
bool FindWholeWord(const std::string& s, const std::string& w, TReplaceFlags flags, int& start,
                   int& end, const TCharSet& delimiters);

// s with the first whole-word occurrence of oldWord replaced by newWord, or
// with every one of them under rfReplaceAll. After each replacement the
// rest of the text is searched as a text of its own (an occurrence at its
// first character stands at a start), and the inserted word is never
// searched again.
std::string ReplaceWholeWord(const std::string& s, const std::string& oldWord,
                             const std::string& newWord, TReplaceFlags flags,
                             const TCharSet& delimiters);

// A text part of which was written in by earlier replacements: `written`
// holds '1' for each such byte and '0' for the text's own. Empty: all own.
struct TWrittenText {
  std::string text;
  std::string written;
};

// ReplaceWholeWord on such a text: no occurrence may cover a written byte
// (the boundary tests still look at it as it stands), and the new words are
// marked written, so a value holding ":B" is never taken for a reference.
void ReplaceWholeWord(TWrittenText& t, const std::string& oldWord, const std::string& newWord,
                      TReplaceFlags flags, const TCharSet& delimiters);

// Inflates the complete zlib stream (RFC 1950) from the source's position
// to its end and writes it to the target at its position; bytes after the
// stream's end are ignored. Invalid or cut-short data raises
// EZDecompressionError "Error" with nothing written. The target's position
// is 0 afterwards in every case; the source's is at its end.
void DecompressStream(TMemoryStream& source, TMemoryStream& target);
// The same, refusing a stream that inflates past maxBytes (a few bytes of a
// reply must not become gigabytes in the host's process): it raises
// EZDecompressionError naming the limit, with nothing written.
void DecompressStream(TMemoryStream& source, TMemoryStream& target, size_t maxBytes);

// An SQL number literal: four decimals, rounded, "-" when negative and a
// point as decimal separator whatever the regional settings: 1234.5 gives
// "1234.5000".
std::string FloatToSQL(double value);

// The characters 0 to 9 of s, in their order.
std::string DigitsOnly(const std::string& s);

}  // namespace carvina
