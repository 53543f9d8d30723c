// The message of the web server's error page, against a model of the
// documented position arithmetic.
#include <string>

#include "data/XIRAppDataSet.h"
#include "platform/sys/convert.h"
#include "tests/fuzz/fuzz_common.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

std::string Model(const std::string& p) {
  const std::string o = xirpage::kOpenMarker, c = xirpage::kCloseMarker;
  size_t at = p.find(o);
  std::string t = Trim(at == std::string::npos ? p : p.substr(at));
  auto pos = [&](const std::string& w) {
    size_t k = t.find(w);
    return k == std::string::npos ? 0L : static_cast<long>(k) + 1;
  };
  long start = pos(o) + 62;
  long len = pos(c) - 62 - 1;
  if (start < 1) start = 1;
  if (len <= 0 || start > static_cast<long>(t.size())) return {};
  return t.substr(start - 1, len);
}

void Run(const std::string& page) {
  std::string got = TXIRAppDataSet::ExtractErrorMessage(page);
  std::string want = Model(page);
  FUZZ_CHECK(got == want, "message of " + Show(page) + " is " + Show(got) + ", expected " + Show(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string(reinterpret_cast<const char*>(data), size)); });
}
