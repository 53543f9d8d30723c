// The guard every entry into the module from Windows runs under (window
// procedures, hooks, dialog procedures). The host may run with floating-
// point exceptions unmasked or a different precision; the module's code
// expects all exceptions masked and full precision, so the guard sets the
// x87 control word to 0x037F and MXCSR to 0x1F80 and gives the host its
// own back on the way out.
//
// Hook point for the module: the exports use the same guard; should the
// module want a different policy, it replaces this type in one place.
#pragma once

#include <cstdint>

namespace carvina {

class TEntryGuard {
 public:
  static constexpr uint16_t kModuleControlWord = 0x037F;
  static constexpr uint32_t kModuleMxcsr = 0x1F80;

  TEntryGuard() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("fnstcw %0" : "=m"(savedCw_));
    __asm__ __volatile__("stmxcsr %0" : "=m"(savedMxcsr_));
    // Pending x87 exceptions would fire at the next instruction once unmasked
    // states change; clear them before loading the module's word.
    __asm__ __volatile__("fnclex");
    uint16_t cw = kModuleControlWord;
    uint32_t mx = kModuleMxcsr;
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mx));
#endif
  }
  ~TEntryGuard() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(savedCw_));
    __asm__ __volatile__("ldmxcsr %0" : : "m"(savedMxcsr_));
#endif
  }
  TEntryGuard(const TEntryGuard&) = delete;
  TEntryGuard& operator=(const TEntryGuard&) = delete;

 private:
  uint16_t savedCw_ = 0;
  uint32_t savedMxcsr_ = 0;
};

}  // namespace carvina
