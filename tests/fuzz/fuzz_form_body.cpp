// The web server's form-body decoder: any body. A body it takes must encode
// back (every byte of names and values escaped) to a body that decodes to the
// same fields; the module's own encoding of those fields must decode too.
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_common.h"
#include "tools/webserver/protocol.h"

using namespace carvina;
using carvina::fuzz::Show;

namespace {

std::string Escape(const std::string& s, bool all) {
  std::string out;
  for (unsigned char c : s) {
    if (c == ' ' && !all) {
      out += '+';
    } else if (!all && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

void Run(std::string_view body) {
  TFormFields fields = DecodeFormBody(body);
  for (const auto& [name, value] : fields) {
    FUZZ_CHECK(&RequiredField(fields, name) == &value, "RequiredField finds another field for " + Show(name));
  }
  for (bool all : {true, false}) {
    std::string again;
    for (const auto& [name, value] : fields) again += Escape(name, all) + "=" + Escape(value, all) + "&";
    TFormFields back;
    try {
      back = DecodeFormBody(again);
    } catch (const Exception& e) {
      fuzz::Fail(__FILE__, __LINE__, "the re-encoded body is refused", e.Message() + ": " + Show(again));
    }
    FUZZ_CHECK(back == fields, "the re-encoded body " + Show(again) + " decodes differently from " + Show(body));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::Guard([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
