#include "data/Utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/sys/errors.h"
#include "platform/sys/regional.h"
#include "tests/common/throws.h"

namespace carvina {
namespace {

const TReplaceFlags kBoth = rfReplaceAll | rfIgnoreCase;

// Blank, comma and the other parameter delimiters.
const TCharSet& Delims() { return ParamDelimiters(); }

TEST(ParamDelimiters, HoldsExactlyTheTenCharacters) {
  const std::string members = "\t\n\r !(),.?";
  EXPECT_EQ(ParamDelimiters().count(), members.size());
  for (char c : members) EXPECT_TRUE(ParamDelimiters()[static_cast<unsigned char>(c)]) << c;
  EXPECT_FALSE(ParamDelimiters()[':']);
  EXPECT_FALSE(ParamDelimiters()['=']);
}

TEST(FindWholeWord, Cases) {
  struct Case {
    const char* s;
    const char* w;
    TReplaceFlags flags;
    bool found;
    int start, end;
  } cases[] = {
      {":AB :A", ":A", {}, true, 5, 6},  // the candidate at 1 has B after it
      {"a = :X", ":x", rfIgnoreCase, true, 5, 6},
      {"a = :X", ":x", {}, false, 0, 0},
      {":A", ":A", {}, true, 1, 2},
      {"(:A)", ":A", {}, true, 2, 3},
      {"x:A", ":A", {}, false, 0, 0},
      {"", ":A", {}, false, 0, 0},
      {"abc", "", {}, false, 0, 0},
      {"aaa a", "aa", {}, false, 0, 0},
      {"aa aaa", "aa", {}, true, 1, 2},
      // Overlapping candidates: the one at 2 is rejected, the one at 3 fits.
      {"xaa.aa", "aa", {}, true, 5, 6},
      {"ÇA çA", "ça", rfIgnoreCase, true, 4, 5},  // only A-Z change case
      {"ÇA", "ça", rfIgnoreCase, false, 0, 0},
      {"(:P?", ":P", {}, true, 2, 3},
      {"=:P?", ":P", {}, false, 0, 0},  // "=" is no delimiter
      {"\t:P\r\n", ":P", {}, true, 2, 3},
  };
  for (const auto& c : cases) {
    int start = -1, end = -1;
    EXPECT_EQ(FindWholeWord(c.s, c.w, c.flags, start, end, Delims()), c.found) << c.s;
    if (c.found) {
      EXPECT_EQ(start, c.start) << c.s;
      EXPECT_EQ(end, c.end) << c.s;
    }
  }
}

TEST(FindWholeWord, BoundariesComeFromTheGivenSet) {
  int start, end;
  EXPECT_FALSE(FindWholeWord("a;b", "b", {}, start, end, MakeCharSet(" ")));
  EXPECT_TRUE(FindWholeWord("a;b", "b", {}, start, end, MakeCharSet(";")));
  EXPECT_EQ(start, 3);
}

TEST(ReplaceWholeWord, Cases) {
  struct Case {
    const char* s;
    const char* oldWord;
    const char* newWord;
    TReplaceFlags flags;
    const char* result;
  } cases[] = {
      {":A,:A", ":A", "1", rfReplaceAll, "1,1"},
      {":A,:A", ":A", "1", {}, "1,:A"},
      {":A", ":A", ":A :A", rfReplaceAll, ":A :A"},
      {":AB", ":A", "1", rfReplaceAll, ":AB"},
      {"", ":A", "1", rfReplaceAll, ""},
      {"select * from t where a = :a and b = :A", ":A", "'x'", kBoth,
       "select * from t where a = 'x' and b = 'x'"},
      {"where c = :COD and d = :CODE", ":COD", "5", kBoth, "where c = 5 and d = :CODE"},
      // The rest after an occurrence is a text of its own: the second "a"
      // stands at its start although "a" is no delimiter.
      {"aa", "a", "X", rfReplaceAll, "aa"},
      {"a a", "a", "X", rfReplaceAll, "X X"},
      {"a,aa", "a", "X", rfReplaceAll, "X,aa"},
      {"b.b", "b", "c", rfReplaceAll, "c.c"},
      {"bb", "b", "c", {}, "bb"},
      {"b bb", "b", "c", rfReplaceAll, "c bb"},
      {"x bb", "b", "c", rfReplaceAll, "x bb"},
      // Found after the previous occurrence's end, at the rest's first character.
      {"ab ab", "ab", "", rfReplaceAll, " "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceWholeWord(c.s, c.oldWord, c.newWord, c.flags, Delims()), c.result) << c.s;
}

TEST(ReplaceWholeWord, RestStartsAsATextOfItsOwn) {
  // Delimiters that do not include the word's characters: after "ab" is
  // replaced the rest "ab" starts right at an occurrence.
  const TCharSet space = MakeCharSet(" ");
  EXPECT_EQ(ReplaceWholeWord("abab", "ab", "X", rfReplaceAll, space), "abab");
  EXPECT_EQ(ReplaceWholeWord("ab abab", "ab", "X", rfReplaceAll, space), "X abab");
  EXPECT_EQ(ReplaceWholeWord("ab ab", "AB", "X", kBoth, space), "X X");
}

// The replacement as first defined: the first occurrence, then the same
// call on everything after it.
std::string ReplaceRecursively(const std::string& s, const std::string& oldWord,
                               const std::string& newWord, TReplaceFlags flags,
                               const TCharSet& delimiters) {
  int start, end;
  if (!FindWholeWord(s, oldWord, flags, start, end, delimiters)) return s;
  std::string right = s.substr(end);
  if (flags.Contains(rfReplaceAll))
    right = ReplaceRecursively(right, oldWord, newWord, flags, delimiters);
  return s.substr(0, start - 1) + newWord + right;
}

TEST(ReplaceWholeWord, SameResultsAsTheRecursiveDefinition) {
  // Every text of up to six characters over a small alphabet, in which
  // the word's own characters may or may not be delimiters.
  const std::string alphabet = "aA: ";
  const TCharSet sets[] = {MakeCharSet(" "), MakeCharSet(" :"), MakeCharSet("a")};
  const TReplaceFlags flagSets[] = {{}, rfReplaceAll, rfIgnoreCase, kBoth};
  const char* words[] = {"a", ":a", "aa", "a:"};
  std::string s;
  for (int len = 0; len <= 6; ++len) {
    int total = 1;
    for (int i = 0; i < len; ++i) total *= static_cast<int>(alphabet.size());
    for (int code = 0; code < total; ++code) {
      s.clear();
      for (int i = 0, c = code; i < len; ++i, c /= static_cast<int>(alphabet.size()))
        s += alphabet[c % alphabet.size()];
      for (const auto& set : sets)
        for (auto flags : flagSets)
          for (const char* w : words) {
            ASSERT_EQ(ReplaceWholeWord(s, w, "<>", flags, set),
                      ReplaceRecursively(s, w, "<>", flags, set))
                << "[" << s << "] " << w;
          }
    }
  }
}

// Parameter inlining marks the value texts it writes in: no occurrence may
// cover a written byte, while the boundary tests still see it.
TEST(ReplaceWholeWord, WrittenBytesAreNeverCoveredButStillBoundAWord) {
  TWrittenText t{"x :b :a", "0000000"};
  ReplaceWholeWord(t, ":b", ":a(", kBoth, Delims());
  EXPECT_EQ(t.text, "x :a( :a");
  EXPECT_EQ(t.written, "00111000");
  ReplaceWholeWord(t, ":A", "1", kBoth, Delims());
  EXPECT_EQ(t.text, "x :a( 1");
  TWrittenText u{":a(:a'", "001001"};
  ReplaceWholeWord(u, ":a", "1", kBoth, Delims());
  EXPECT_EQ(u.text, "1(:a'");
}

TEST(ReplaceWholeWord, FiftyThousandOccurrencesDoNotExhaustTheStack) {
  std::string sql;
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    sql += ":P,";
    expected += "12,";
  }
  EXPECT_EQ(ReplaceWholeWord(sql, ":p", "12", kBoth, Delims()), expected);
}

TEST(DigitsOnly, KeepsTheDigitsInOrder) {
  struct Case {
    const char* s;
    const char* r;
  } cases[] = {{"12a-3", "123"}, {"abc", ""}, {"007", "007"}, {"", ""}, {"¹²3", "3"}};
  for (const auto& c : cases) EXPECT_EQ(DigitsOnly(c.s), c.r) << c.s;
}

class FloatToSQLTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().DecimalSeparator = GetParam();
    FormatSettings().ThousandSeparator = GetParam() == ',' ? '.' : ',';
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_P(FloatToSQLTest, FourDecimalsAndAPointWhateverTheSeparator) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1234.5000"},
      {-0.25, "-0.2500"},
      {0, "0.0000"},
      {-0.0, "0.0000"},
      {1234567.891, "1234567.8910"},
      {0.00005, "0.0001"},
      {0.00004, "0.0000"},
      {-0.00004, "0.0000"},
      {9.99995, "10.0000"},
      {-0.00005, "-0.0001"},
      {-2.5e-5, "0.0000"},
      {1.23456789, "1.2346"},
      {1e15, "1000000000000000.0000"},
      {12, "12.0000"},
      {0.1, "0.1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToSQL(c.value), c.text) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Separators, FloatToSQLTest, ::testing::Values(',', '.'));

std::string Compress(const std::string& data) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 9),
            Z_OK);
  out.resize(len);
  return out;
}

std::string SampleData(size_t n) {
  std::string s;
  unsigned x = 12345;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += "<ROW CODIGO=\"" + std::to_string(x % 100000) + "\" NOME=\"São Paulo\"/>";
  }
  s.resize(n);
  return s;
}

TEST(DecompressStream, InflatesRealZlibOutputAndRewindsTheTarget) {
  for (size_t n : {size_t(0), size_t(1), size_t(100), size_t(3000000)}) {
    std::string data = SampleData(n);
    TMemoryStream source(Compress(data));
    TMemoryStream target;
    DecompressStream(source, target);
    EXPECT_EQ(target.Bytes(), data) << n;
    EXPECT_EQ(target.Position(), 0u);
    EXPECT_EQ(source.Position(), source.Size());
  }
}

TEST(DecompressStream, HighlyCompressibleDataOutgrowsAnyFirstGuess) {
  std::string data(20 * 1000 * 1000, 'x');
  TMemoryStream source(Compress(data));
  TMemoryStream target;
  DecompressStream(source, target);
  EXPECT_EQ(target.Size(), data.size());
  EXPECT_EQ(target.Bytes(), data);
}

// A reply of a few kilobytes that would inflate to gigabytes is refused at
// the limit, with the target as it was; a stream of exactly the limit loads.
TEST(DecompressStream, AStreamPastTheLimitIsRefusedWithNothingWritten) {
  const size_t limit = size_t{1} << 20;
  const std::string bomb = Compress(std::string(64 << 20, '\0'));
  ASSERT_LT(bomb.size(), 100000u);
  for (const std::string& before : {std::string(), std::string("0123")}) {
    SCOPED_TRACE(before.size());
    TMemoryStream source(bomb);
    TMemoryStream target(before);
    target.SetPosition(before.size());
    try {
      DecompressStream(source, target, limit);
      ADD_FAILURE() << "no error";
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message(), "A resposta descompactada passa do limite de 1 MB");
    }
    EXPECT_EQ(target.Bytes(), before);
    EXPECT_EQ(target.Position(), 0u);
  }
  TMemoryStream source(Compress(std::string(limit, 'x')));
  TMemoryStream target;
  DecompressStream(source, target, limit);
  EXPECT_EQ(target.Size(), limit);
}

TEST(DecompressStream, ReadsFromTheSourcePositionAndWritesAtTheTargetPosition) {
  std::string packed = Compress("payload");
  TMemoryStream source("junk" + packed + "trailing bytes after the stream");
  source.SetPosition(4);
  TMemoryStream target("0123456789");
  target.SetPosition(2);
  DecompressStream(source, target);
  EXPECT_EQ(target.Bytes(), "01payload9");
  EXPECT_EQ(target.Position(), 0u);
}

TEST(DecompressStream, SourceAtItsEndWritesNothing) {
  TMemoryStream source(Compress("abc"));
  source.SetPosition(source.Size());
  TMemoryStream target("keep");
  target.SetPosition(4);
  DecompressStream(source, target);
  EXPECT_EQ(target.Bytes(), "keep");
  EXPECT_EQ(target.Position(), 0u);
}

TEST(DecompressStream, BadDataRaisesWithNothingWritten) {
  std::string packed = Compress(SampleData(50000));
  std::string corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  const std::string inputs[] = {
      packed.substr(0, packed.size() / 2),  // cut short
      packed.substr(0, packed.size() - 1),  // checksum cut
      "this is no zlib stream",
      std::string(1, '\x78'),
      corrupt,
  };
  for (const auto& in : inputs) {
    TMemoryStream source(in);
    TMemoryStream target("old");
    target.SetPosition(3);
    SCOPED_TRACE(in.size());
    EXPECT_THROW_MSG(DecompressStream(source, target), "EZDecompressionError", "Error");
    EXPECT_EQ(target.Bytes(), "old");
    EXPECT_EQ(target.Position(), 0u);
    EXPECT_EQ(source.Position(), source.Size());
  }
}

}  // namespace
}  // namespace carvina
