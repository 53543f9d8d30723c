// The growable in-memory byte stream, with a size and a current position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace carvina {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : buf_(std::move(bytes)) {}

  size_t Size() const { return buf_.size(); }
  size_t Position() const { return pos_; }
  void SetPosition(size_t p) { pos_ = std::min(p, buf_.size()); }
  void Clear() { buf_.clear(); pos_ = 0; }

  // Reads up to n bytes from the position on; returns how many were read.
  size_t Read(void* out, size_t n) {
    size_t k = std::min(n, buf_.size() - pos_);
    if (k) std::memcpy(out, buf_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  // Writes at the position, growing the stream as needed.
  void Write(const void* in, size_t n) {
    if (pos_ + n > buf_.size()) buf_.resize(pos_ + n);
    if (n) std::memcpy(buf_.data() + pos_, in, n);
    pos_ += n;
  }
  void Write(std::string_view s) { Write(s.data(), s.size()); }

  // The bytes from the position to the end, without moving it.
  std::string_view Remaining() const { return std::string_view(buf_).substr(pos_); }
  const std::string& Bytes() const { return buf_; }
  std::string& Bytes() { return buf_; }

 private:
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace carvina
