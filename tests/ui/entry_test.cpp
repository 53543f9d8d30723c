#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/ui/control_names.h"
#include "platform/ui/entry_guard.h"
#include "platform/ui/forms.h"

namespace carvina {
namespace {

#if defined(__i386__) || defined(__x86_64__)

// A host of the platform's toolchain: invalid operation, zero divide and
// overflow unmasked (0x1372), and MXCSR with the same three unmasked.
constexpr std::uint16_t kHostX87 = 0x1372;
constexpr std::uint32_t kHostMxcsr = 0x1F80 & ~(0x80u | 0x200u | 0x400u);

// Bit 6 of the control word is reserved and reads as set.
std::uint16_t X87Control() { return GetX87ControlWord() & ~0x40; }
std::uint16_t X87Status() {
  std::uint16_t sw;
  __asm__ __volatile__("fnstsw %0" : "=m"(sw));
  return sw;
}
constexpr std::uint16_t kModuleCw = kModuleX87ControlWord & ~0x40;
constexpr std::uint16_t kHostCw = kHostX87 & ~0x40;

class EntryGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ReadFpuControl();
    SetX87ControlWord(kHostX87);
    SetMxcsr(kHostMxcsr);
  }
  void TearDown() override {
    TEntryGuard::SetLastExitHandler(nullptr);
    SetX87ControlWord(saved_.x87);
    SetMxcsr(saved_.mxcsr);
  }
  TFpuControl saved_;
};

TEST_F(EntryGuard, GivesTheModuleMaskedExceptionsAndTheCallerItsOwnBackWithoutFlags) {
  {
    TEntryGuard guard;
    EXPECT_EQ(X87Control(), kModuleCw);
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
  EXPECT_EQ(X87Control(), kHostCw);
  EXPECT_EQ(GetMxcsr(), kHostMxcsr);
  // The flags raised inside are gone, so nothing traps in the caller.
  EXPECT_EQ(X87Status() & 0x3F, 0);
  volatile double one = 1.0, two = 2.0;
  EXPECT_EQ(one + two, 3.0);
}

// The host closes the window from its own handler while a box of ours is
// open: host -> module -> box loop -> host -> module -> back to the host.
TEST_F(EntryGuard, TheHostsCodeCalledFromInsideRunsWithTheHostsWordsAndEntersAfresh) {
  std::vector<std::uint16_t> seen;
  {
    TEntryGuard callProc;
    EXPECT_EQ(TEntryGuard::Depth(), 1);
    {
      TLeaveGuard box;  // the box's loop runs the host's window procedure
      seen.push_back(X87Control());
      {
        TEntryGuard wmClose;  // ...which sends WM_CLOSE to a window of ours
        EXPECT_EQ(TEntryGuard::Depth(), 2);
        seen.push_back(X87Control());
        {
          TLeaveGuard resetLibOpen;  // which tells the host
          seen.push_back(X87Control());
        }
        seen.push_back(X87Control());
      }
      seen.push_back(X87Control());  // the host's code after WM_CLOSE
      EXPECT_EQ(GetMxcsr() & ~0x3Fu, kHostMxcsr);
    }
    seen.push_back(X87Control());  // back in the module after the box
  }
  seen.push_back(X87Control());
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{kHostCw, kModuleCw, kHostCw, kModuleCw, kHostCw,
                                              kModuleCw, kHostCw}));
  EXPECT_EQ(TEntryGuard::Depth(), 0);
}

TEST_F(EntryGuard, LeavingWhenNotInsideChangesNothing) {
  {
    TLeaveGuard leave;
    EXPECT_EQ(X87Control(), kHostCw);
  }
  EXPECT_EQ(X87Control(), kHostCw);
}

int gLastExits = 0;
int gDepthAtLastExit = -1;

TEST_F(EntryGuard, TheLastExitRunsOnceWhenTheOutermostEntryReturnsStillInside) {
  gLastExits = 0;
  TEntryGuard::SetLastExitHandler([] {
    ++gLastExits;
    gDepthAtLastExit = TEntryGuard::Depth();
    // What it sets off (windows destroyed) enters again without re-running it.
    TEntryGuard nested;
  });
  {
    TEntryGuard outer;
    { TEntryGuard inner; }
    EXPECT_EQ(gLastExits, 0);
  }
  EXPECT_EQ(gLastExits, 1);
  EXPECT_EQ(gDepthAtLastExit, 1);
  EXPECT_EQ(TEntryGuard::Depth(), 0);
}

#endif

// ---- The classifier and RunEntry ---------------------------------------------

TEST(ClassifyException, ClassNameAndMessageOfWhateverWasThrown) {
  struct Case {
    std::exception_ptr thrown;
    const char* className;
    const char* message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(EIBInterBaseError("lock conflict", -901, 335544345)),
       "EIBInterBaseError", "lock conflict"},
      {std::make_exception_ptr(EIdHTTPProtocolException("HTTP/1.1 500")),
       "EIdHTTPProtocolException", "HTTP/1.1 500"},
      {std::make_exception_ptr(std::bad_alloc()), "EOutOfMemory", kOutOfMemoryMessage},
      {std::make_exception_ptr(std::runtime_error("falha")), "Exception", "falha"},
      {std::make_exception_ptr(42), "Exception", kUnknownErrorMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    std::string className, message;
    try {
      std::rethrow_exception(c.thrown);
    } catch (...) {
      ClassifyCaught([&](const Exception& e) {
        className = e.ClassName();
        message = e.Message();
      });
    }
    EXPECT_EQ(className, c.className);
    EXPECT_EQ(message, c.message);
  }
}

TEST(RunEntry, NothingLeavesAndTheErrorReachesTheUnhandledErrorHandler) {
  std::vector<std::string> seen;
  const int token = Application().SetOnException(
      [&](TComponent*, const Exception& e) { seen.push_back(e.ClassName() + ": " + e.Message()); });
  EXPECT_TRUE(RunEntry(nullptr, [] {}));
  EXPECT_FALSE(RunEntry(nullptr, [] { throw std::bad_alloc(); }));
  EXPECT_FALSE(RunEntry(nullptr, [] { throw EConvertError("'12X' não é um valor inteiro válido"); }));
  EXPECT_FALSE(RunEntry(nullptr, [] { throw EAbort("cancelado"); }));  // dropped by the handler
  // An event handler of a control: the same classifier (no class of its own headless).
  TForm form;
  form.OnShow = [](TComponent*) { throw std::bad_alloc(); };
  form.SetVisible(true);
  Application().ClearOnException(token);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      std::string("EOutOfMemory: ") + kOutOfMemoryMessage,
                      "EConvertError: '12X' não é um valor inteiro válido",
                      std::string("EOutOfMemory: ") + kOutOfMemoryMessage}));
  EXPECT_EQ(TEntryGuard::Depth(), 0);
}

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
