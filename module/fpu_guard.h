// Floating-point environment at the module's entries.
//
// Hosts built with the platform's toolchain run with the x87 invalid-
// operation, zero-divide and overflow exceptions unmasked; our C++ code (and
// the C runtime under it) expects them all masked. Every entry into the
// module -- each export, window procedure, hook, timer and callback -- holds
// a TFpuGuard for its duration: it installs the control words C++ expects
// and gives the caller's back on the way out, with the exception flags our
// code left behind cleared so that they cannot trap in the caller.
#pragma once

#include <cstdint>

namespace carvina {

inline constexpr std::uint16_t kModuleX87ControlWord = 0x037F;  // all masked, extended precision
inline constexpr std::uint32_t kModuleMxcsr = 0x1F80;           // all masked, round to nearest

#if defined(__i386__) || defined(__x86_64__)

inline std::uint16_t GetX87ControlWord() {
  std::uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
inline void SetX87ControlWord(std::uint16_t cw) {
  // Pending flags would trap at the next x87 instruction once unmasked.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw));
}
inline std::uint32_t GetMxcsr() {
  std::uint32_t v;
  __asm__ __volatile__("stmxcsr %0" : "=m"(v));
  return v;
}
inline void SetMxcsr(std::uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v)); }

class TFpuGuard {
 public:
  TFpuGuard() : x87_(GetX87ControlWord()), mxcsr_(GetMxcsr()) {
    SetX87ControlWord(kModuleX87ControlWord);
    SetMxcsr(kModuleMxcsr);
  }
  ~TFpuGuard() {
    SetX87ControlWord(x87_);
    // The caller's modes and masks; the flags our code raised stay ours.
    SetMxcsr(mxcsr_ & ~0x3Fu);
  }
  TFpuGuard(const TFpuGuard&) = delete;
  TFpuGuard& operator=(const TFpuGuard&) = delete;

 private:
  std::uint16_t x87_;
  std::uint32_t mxcsr_;
};

#else

class TFpuGuard {};

#endif

}  // namespace carvina
