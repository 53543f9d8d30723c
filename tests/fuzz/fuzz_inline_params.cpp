// Parameter inlining of the web-server dataset: a statement and a list of
// parameters of any type and value from the input. Where no value text holds
// a colon, the result must equal the plain sequence of whole-word
// replacements over the statement after its line ends and "=:" are spread.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/Utils.h"
#include "data/XIRAppDataSet.h"
#include "tests/fuzz/fuzz_common.h"
#include "tools/webserver/protocol.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

std::string ReplaceAllText(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// Known faults the run script asks to pass over while fuzzing (see run.sh):
// "date-range", a date that is no finite number of days or beyond the
// 64-bit millisecond count; "currency-range", a currency beyond its range.
// Such doubles are then brought into range before they are set.
bool Tolerated(const char* what) {
  if (!*what) return false;
  const char* list = std::getenv("CARVINA_FUZZ_TOLERATE");
  return list && std::strstr(list, what);
}
double Tame(double x, const char* what) {
  if (!Tolerated(what)) return x;
  if (!std::isfinite(x)) return 0;
  return std::fmod(x, 1e9);
}

template <class T>
T Take(std::string_view& v) {
  T x{};
  size_t n = std::min(sizeof x, v.size());
  if (n) std::memcpy(&x, v.data(), n);
  v.remove_prefix(n);
  return x;
}

// A parameter described by the input: type byte, kind byte, name up to "=", then the value.
void AddParam(TParams& params, std::string_view desc) {
  if (desc.size() < 2) return;
  auto type = static_cast<TFieldType>(static_cast<unsigned char>(desc[0]) % (ftFMTBcd + 1));
  unsigned kind = static_cast<unsigned char>(desc[1]) % 9;
  desc.remove_prefix(2);
  size_t eq = desc.find('=');
  std::string name(desc.substr(0, eq));
  std::string_view value = eq == std::string_view::npos ? std::string_view{} : desc.substr(eq + 1);
  TParam& p = params.CreateParam(type, name, ptInput);
  const bool dateType = type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
  const char* dateTok = dateType ? "date-range" : "";
  switch (kind) {
    case 0: p.SetValue(TVariant::FromString(std::string(value))); break;
    case 1: p.SetValue(TVariant::FromInteger(Take<int32_t>(value))); break;
    case 2: {
      int64_t v = Take<int64_t>(value);
      if (Tolerated(dateTok)) v %= 1000000000;
      p.SetValue(TVariant::FromInt64(v));
      break;
    }
    case 3: p.SetValue(TVariant::FromDouble(Tame(Take<double>(value), dateTok))); break;
    case 4: p.SetValue(TVariant::FromCurrency(Tame(Tame(Take<double>(value), "currency-range"), dateTok))); break;
    case 5: p.SetValue(TVariant::FromDate(TDateTime(Tame(Take<double>(value), "date-range")))); break;
    case 6: p.SetValue(TVariant::FromBoolean(!value.empty() && value[0] & 1)); break;
    case 7: p.SetValue(TVariant::Null()); break;
    default: break;  // never set
  }
}

TXIRAppDataSet& DataSet() {
  static TXIRAppDataSet* ds = new TXIRAppDataSet();  // kept for the whole run
  return *ds;
}

void Run(std::string_view input) {
  // statement [\x01 param]...
  std::string_view rest = input;
  std::string statement(fuzz::NextPart(rest));
  TXIRAppDataSet& ds = DataSet();
  ds.Params().Clear();
  while (!rest.empty() && ds.Params().Count() < 8) AddParam(ds.Params(), fuzz::NextPart(rest));

  // Two select tests, the module's and the web server's, agree.
  FUZZ_CHECK(TXIRAppDataSet::IsSelectStatement(statement) == carvina::IsSelectStatement(std::string_view(statement)),
             "the select tests disagree on " + Show(statement));

  std::vector<std::string> values;
  for (int i = 0; i < ds.Params().Count(); ++i) {
    try {
      values.push_back(TXIRAppDataSet::ParamValueText(ds.Params()[i]));
    } catch (const EVariantError&) {
      // A null value: inlining must refuse it the same way.
      try {
        (void)ds.InlineParams(statement);
      } catch (const EVariantError&) {
        return;
      }
      fuzz::Fail(__FILE__, __LINE__, "InlineParams accepted a value ParamValueText refuses", Show(statement));
    }
  }
  std::string got = ds.InlineParams(statement);

  std::string t = ReplaceAllText(ReplaceAllText(ReplaceAllText(statement, "\r", " "), "\n", " "), "=:", "= :");
  bool valuesHoldColon = false;
  for (const std::string& v : values) valuesHoldColon |= v.find(':') != std::string::npos;
  if (valuesHoldColon) return;  // the sequence would search inside value texts
  for (int i = 0; i < ds.Params().Count(); ++i)
    t = ReplaceWholeWord(t, ":" + ds.Params()[i].Name(), values[i], rfReplaceAll | rfIgnoreCase,
                         ParamDelimiters());
  FUZZ_CHECK(got == t, "InlineParams of " + Show(statement) + " gives " + Show(got) + ", expected " + Show(t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
