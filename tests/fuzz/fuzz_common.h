// Shared by the fuzz targets: what counts as a failure. A carvina::Exception
// is an expected outcome for malformed input; any other exception, and every
// broken property checked with FUZZ_CHECK, aborts so libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/sys/errors.h"

namespace carvina::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n*** fuzz check failed at %s:%d: %s\n", file, line, what);
  if (!detail.empty()) std::fprintf(stderr, "    %s\n", detail.c_str());
  std::abort();
}

// Printable form of bytes for failure messages.
inline std::string Show(std::string_view s, size_t max = 200) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (s.size() > max) out += "...";
  return out + "\"";
}

// Cuts the input into parts at a separator byte, so one input can carry
// several texts (the text, the word, the replacement, ...).
inline std::string_view NextPart(std::string_view& rest, char sep = '\x01') {
  size_t p = rest.find(sep);
  std::string_view part = rest.substr(0, p);
  rest = p == std::string_view::npos ? std::string_view{} : rest.substr(p + 1);
  return part;
}

template <class F>
int Guard(F&& body) {
  try {
    body();
  } catch (const carvina::Exception&) {
    // Refusing bad input with the module's own error is fine.
  } catch (const std::exception& e) {
    Fail(__FILE__, __LINE__, "an exception that is no carvina::Exception escaped",
         std::string(typeid(e).name()) + ": " + e.what());
  } catch (...) {
    Fail(__FILE__, __LINE__, "a non-std exception escaped", "");
  }
  return 0;
}

}  // namespace carvina::fuzz

#define FUZZ_CHECK(cond, detail)                                                   \
  do {                                                                             \
    if (!(cond)) ::carvina::fuzz::Fail(__FILE__, __LINE__, #cond, (detail));       \
  } while (0)
