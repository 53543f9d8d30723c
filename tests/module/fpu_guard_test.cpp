#include "module/fpu_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace carvina {
namespace {

#if defined(__i386__) || defined(__x86_64__)

// What a host of the platform's toolchain runs with: invalid operation,
// zero divide and overflow unmasked.
constexpr std::uint16_t kHostX87 = 0x1332;
constexpr std::uint32_t kHostMxcsr = 0x1F80 & ~(0x80u | 0x200u | 0x400u);

// Bit 6 of the control word is reserved and reads as set.
std::uint16_t X87Control() { return GetX87ControlWord() & ~0x40; }

std::uint16_t X87Status() {
  std::uint16_t sw;
  __asm__ __volatile__("fnstsw %0" : "=m"(sw));
  return sw;
}

class FpuGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    x87_ = GetX87ControlWord();
    mxcsr_ = GetMxcsr();
  }
  void TearDown() override {
    SetX87ControlWord(x87_);
    SetMxcsr(mxcsr_);
  }
  std::uint16_t x87_ = 0;
  std::uint32_t mxcsr_ = 0;
};

TEST_F(FpuGuard, GivesTheModuleMaskedExceptionsAndTheCallerItsOwnBack) {
  SetX87ControlWord(kHostX87);
  SetMxcsr(kHostMxcsr);
  {
    TFpuGuard guard;
    EXPECT_EQ(X87Control(), kModuleX87ControlWord & ~0x40);
    EXPECT_EQ(GetMxcsr() & ~0x3Fu, kModuleMxcsr);
    // Both units divide by zero, overflow and make a NaN: with the
    // exceptions unmasked any of these would stop the test with SIGFPE.
    volatile long double lz = 0.0L, lbig = 1e4000L;
    volatile long double lr = 1.0L / lz + lbig * lbig + (lz / lz);
    volatile double dz = 0.0, dbig = 1e300;
    volatile double dr = 1.0 / dz + dbig * dbig + (dz / dz);
    EXPECT_TRUE(std::isnan(static_cast<double>(lr)) || std::isinf(static_cast<double>(lr)));
    EXPECT_TRUE(std::isnan(dr) || std::isinf(dr));
  }
  EXPECT_EQ(X87Control(), kHostX87);
  EXPECT_EQ(GetMxcsr(), kHostMxcsr);
  // The flags raised inside are gone, so nothing traps in the caller.
  EXPECT_EQ(X87Status() & 0x3F, 0);
  volatile double one = 1.0, two = 2.0;
  EXPECT_EQ(one + two, 3.0);
}

TEST_F(FpuGuard, NestedGuardsRestoreInTurn) {
  SetX87ControlWord(kHostX87);
  {
    TFpuGuard outer;
    {
      TFpuGuard inner;
      EXPECT_EQ(X87Control(), kModuleX87ControlWord & ~0x40);
    }
    EXPECT_EQ(X87Control(), kModuleX87ControlWord & ~0x40);
  }
  EXPECT_EQ(X87Control(), kHostX87);
}

#endif

}  // namespace
}  // namespace carvina
