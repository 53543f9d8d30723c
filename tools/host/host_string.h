// Counted 8-bit strings as the host's toolchain lays them out: reference
// count at -8, length at -4, the characters, a NUL. The module is handed a
// pointer to the first character (or null for an empty text).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace carvina {

class THostString {
 public:
  explicit THostString(const std::string& text, std::int32_t refCount = 1)
      : block_(8 + text.size() + 1, 0) {
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::memcpy(block_.data(), &refCount, 4);
    std::memcpy(block_.data() + 4, &length, 4);
    std::memcpy(block_.data() + 8, text.data(), text.size());
  }
  // What the host passes: null for an empty text.
  const char* Arg() const { return Length() == 0 ? nullptr : block_.data() + 8; }
  std::int32_t RefCount() const { return Field(0); }
  std::int32_t Length() const { return Field(4); }
  // Everything, header and NUL included, to check the module left it alone.
  const std::vector<char>& Bytes() const { return block_; }

 private:
  std::int32_t Field(int at) const {
    std::int32_t v;
    std::memcpy(&v, block_.data() + at, 4);
    return v;
  }
  std::vector<char> block_;
};

}  // namespace carvina
