// The one shape of the module's seams: a Set... function that puts a
// replacement in place (nullptr or an empty value: the module's own) and
// returns what it replaced. TSeamGuard sets one for its lifetime and puts
// the replaced one back, on every way out of a test. Portable.
#pragma once

#include <utility>

namespace carvina {

namespace detail {
template <class R, class A>
R SeamValueOf(R (*)(A));
}  // namespace detail

template <auto Set>
class TSeamGuard {
 public:
  using TValue = decltype(detail::SeamValueOf(Set));
  explicit TSeamGuard(TValue value) : previous_(Set(std::move(value))) {}
  ~TSeamGuard() { Set(std::move(previous_)); }
  TSeamGuard(const TSeamGuard&) = delete;
  TSeamGuard& operator=(const TSeamGuard&) = delete;

 private:
  TValue previous_;
};

}  // namespace carvina
