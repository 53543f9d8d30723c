#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/ui/control_names.h"
#include "platform/ui/entry_guard.h"

namespace carvina {
namespace {

#if defined(__i386__) || defined(__x86_64__)
uint16_t ControlWord() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
uint32_t Mxcsr() {
  uint32_t m;
  __asm__ __volatile__("stmxcsr %0" : "=m"(m));
  return m;
}
void SetControlWord(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
void SetMxcsr(uint32_t m) { __asm__ __volatile__("ldmxcsr %0" : : "m"(m)); }

TEST(EntryGuard, SetsTheModulesFloatingPointModesAndRestoresTheHosts) {
  const uint16_t cw0 = ControlWord();
  const uint32_t mx0 = Mxcsr();
  // A host that rounds to single precision and unmasks overflow and zero divide.
  const uint16_t hostCw = 0x1072;
  const uint32_t hostMx = 0x1D80 | 0x6000;  // round toward zero, overflow unmasked
  SetControlWord(hostCw);
  SetMxcsr(hostMx);
  {
    TEntryGuard g;
    EXPECT_EQ(ControlWord(), 0x037F);
    EXPECT_EQ(Mxcsr() & ~0x3Fu, 0x1F80u);  // status flags aside
    {
      TEntryGuard nested;  // a window procedure called from another
      EXPECT_EQ(ControlWord(), 0x037F);
    }
    EXPECT_EQ(ControlWord(), 0x037F);
  }
  EXPECT_EQ(ControlWord(), hostCw);
  EXPECT_EQ(Mxcsr() & ~0x3Fu, hostMx);
  SetControlWord(cw0);
  SetMxcsr(mx0);
}
#endif

TEST(ControlNames, IdsAreStableInRangeAndIgnoreCase) {
  const char* names[] = {"Edit1", "ECodigo", "DBGrid1", "DBGrid2", "ListBox1", "CVendedores",
                         "STempo", "Button1", "Button2", "Button3", "Button4", "Grupo1",
                         "FlatSpeedButton1", "FlatSpeedButton2", "SpeedButton1", "FormPrincipal"};
  std::set<int> ids;
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const int id = ControlIdForName(n);
    EXPECT_GE(id, kFirstControlId);
    EXPECT_LE(id, kLastControlId);
    EXPECT_NE(id, kNameTagId);
    EXPECT_EQ(ControlIdForName(std::string(n)), id);
    ids.insert(id);
  }
  EXPECT_EQ(ControlIdForName("edit1"), ControlIdForName("EDIT1"));
  // The main window's names do not collide, so GetDlgItem finds each of them.
  EXPECT_EQ(ids.size(), std::size(names));
  // Fixed by the scheme, not by the build: outside tools compute the same.
  static_assert(ControlIdForName("Edit1") == ControlIdForName("EDIT1"));
}

}  // namespace
}  // namespace carvina
