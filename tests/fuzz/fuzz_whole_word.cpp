// Whole-word search and replacement as parameter inlining uses them, checked
// against a plain model of the documented algorithm, under every flag
// combination and with the parameter delimiters or a delimiter set from the
// input.
#include <string>

#include "data/Utils.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

char Low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameAt(const std::string& s, size_t at, const std::string& w, bool ic) {
  for (size_t k = 0; k < w.size(); ++k)
    if (ic ? Low(s[at + k]) != Low(w[k]) : s[at + k] != w[k]) return false;
  return true;
}

// Every candidate position from left to right; the first with a boundary
// on both sides wins. 1-based positions.
bool ModelFind(const std::string& s, const std::string& w, bool ic, const TCharSet& d, int& start, int& end) {
  if (w.empty() || s.empty() || w.size() > s.size()) return false;
  for (size_t at = 0; at + w.size() <= s.size(); ++at) {
    if (!SameAt(s, at, w, ic)) continue;
    size_t last = at + w.size() - 1;
    bool left = at == 0 || d[static_cast<unsigned char>(s[at - 1])];
    bool right = last + 1 == s.size() || d[static_cast<unsigned char>(s[last + 1])];
    if (left && right) {
      start = static_cast<int>(at + 1);
      end = static_cast<int>(last + 1);
      return true;
    }
  }
  return false;
}

// Replacement without recursion: the rest after each occurrence is searched
// as a text of its own.
std::string ModelReplace(std::string s, const std::string& o, const std::string& n, bool all, bool ic,
                         const TCharSet& d) {
  std::string out;
  for (;;) {
    int start = 0, end = 0;
    if (!ModelFind(s, o, ic, d, start, end)) return out + s;
    out += s.substr(0, start - 1) + n;
    s = s.substr(end);
    if (!all) return out + s;
  }
}

void Run(std::string_view input) {
  // s \x01 word \x01 new word [\x01 delimiters]
  std::string_view rest = input;
  std::string s(fuzz::NextPart(rest));
  std::string w(fuzz::NextPart(rest));
  std::string n(fuzz::NextPart(rest));
  bool ownSet = !rest.empty();
  TCharSet delims = ownSet ? MakeCharSet(rest) : ParamDelimiters();

  const TReplaceFlags combos[] = {TReplaceFlags(), TReplaceFlags(rfReplaceAll), TReplaceFlags(rfIgnoreCase),
                                  rfReplaceAll | rfIgnoreCase};
  for (TReplaceFlags f : combos) {
    bool ic = f.Contains(rfIgnoreCase), all = f.Contains(rfReplaceAll);
    int start = -1, end = -1, ms = 0, me = 0;
    bool found = FindWholeWord(s, w, f, start, end, delims);
    bool mfound = ModelFind(s, w, ic, delims, ms, me);
    FUZZ_CHECK(found == mfound, std::string("FindWholeWord says ") + (found ? "found" : "not found") +
                                    " for " + Show(w) + " in " + Show(s) + (ic ? " (ignore case)" : ""));
    if (found)
      FUZZ_CHECK(start == ms && end == me, "positions " + std::to_string(start) + ".." + std::to_string(end) +
                                               ", expected " + std::to_string(ms) + ".." + std::to_string(me) +
                                               " for " + Show(w) + " in " + Show(s));
    std::string r = ReplaceWholeWord(s, w, n, f, delims);
    std::string m = ModelReplace(s, w, n, all, ic, delims);
    FUZZ_CHECK(r == m, "ReplaceWholeWord of " + Show(w) + " by " + Show(n) + " in " + Show(s) + " gives " +
                           Show(r) + ", expected " + Show(m));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
