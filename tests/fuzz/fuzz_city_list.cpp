// The city list file as the load command reads it: the text into a string
// list, then every line cut by position into UF and city and quoted into the
// city report's statement lines.
#include <string>

#include "platform/sys/convert.h"
#include "platform/sys/strings.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

// UF: the first two characters, trimmed; city: from the 4th on, at most
// 255, trimmed; the 3rd is not looked at.
std::string CutUF(const std::string& line) { return Trim(line.substr(0, 2)); }
std::string CutCity(const std::string& line) {
  return line.size() < 4 ? std::string() : Trim(line.substr(3, 255));
}

bool Trimmed(const std::string& s) {
  return s.empty() || (static_cast<unsigned char>(s.front()) > 32 && static_cast<unsigned char>(s.back()) > 32);
}

// Undoes QuotedStr: the text between the outer quotes with '' as one quote.
bool Unquote(const std::string& q, std::string& out) {
  if (q.size() < 2 || q.front() != '\'' || q.back() != '\'') return false;
  out.clear();
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '\'') {
      if (i + 2 >= q.size() || q[i + 1] != '\'') return false;
      ++i;
    }
    out += q[i];
  }
  return true;
}

void Run(const std::string& text) {
  TStringList list;
  list.SetText(text);

  // The lines hold no line ends and nothing after a NUL; together they are
  // the text up to the first NUL.
  size_t nul = text.find('\0');
  std::string upToNul = text.substr(0, nul);
  size_t total = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& line = list[i];
    FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
               "line " + std::to_string(i) + " holds a line end or NUL: " + Show(line));
    total += line.size();
  }
  FUZZ_CHECK(total <= upToNul.size(), "lines longer than the text");
  if (upToNul.find_first_of("\r\n") == std::string::npos)
    FUZZ_CHECK(upToNul.empty() ? list.Count() == 0 : (list.Count() == 1 && list[0] == upToNul),
               "a text without line ends is not one line: " + std::to_string(list.Count()) + " lines");

  // Saving and loading again gives the same list.
  TStringList back;
  back.SetText(list.Text());
  FUZZ_CHECK(back.Lines() == list.Lines(), "save and load change the list of " +
                                                std::to_string(list.Count()) + " lines");

  for (int i = 0; i < list.Count(); ++i) {
    const std::string& line = list[i];
    std::string uf = CutUF(line), city = CutCity(line);
    FUZZ_CHECK(uf.size() <= 2 && city.size() <= 255, "cut too long from " + Show(line));
    FUZZ_CHECK(Trimmed(uf) && Trimmed(city), "cut not trimmed: " + Show(uf) + " " + Show(city));
    std::string q = QuotedStr(city), u;
    FUZZ_CHECK(Unquote(q, u) && u == city, "QuotedStr is not a SQL literal of " + Show(city) + ": " + Show(q));
    q = QuotedStr(uf);
    FUZZ_CHECK(Unquote(q, u) && u == uf, "QuotedStr is not a SQL literal of " + Show(uf) + ": " + Show(q));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string(reinterpret_cast<const char*>(data), size)); });
}
