// The one way into the module and the one way out of it.
//
// Hosts built with the platform's toolchain run with x87 exceptions
// unmasked (their default control word is 0x1372 or 0x1332); our C++ code
// and the C runtime under it expect every exception masked. So every entry
// into the module from outside -- each export, window procedure, subclass
// and dialog procedure, hook, timer and callback -- runs under a
// TEntryGuard: the module's control words inside, the caller's back on the
// way out, with the exception flags our code raised cleared so that they
// cannot trap in the caller.
//
// While the module is inside, some calls hand the thread back to code that
// is not ours: a message box's or a modal window's loop dispatches the
// host's messages, a host export runs the host's code. Such a call runs
// under a TLeaveGuard, so that the host's code sees the control words the
// host entered the module with, not ours; a window procedure of ours that
// the host calls from there enters afresh.
//
// Nothing thrown may cross into the host: RunEntry runs an entry's body
// under the guard and hands whatever escapes to ReportEscaped, which
// classifies it (ClassifyException) and gives it to the module's
// unhandled-error handler, the one that logs and shows it.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "platform/sys/errors.h"

namespace carvina {

class TComponent;

inline constexpr std::uint16_t kModuleX87ControlWord = 0x037F;  // all masked, extended precision
inline constexpr std::uint32_t kModuleMxcsr = 0x1F80;           // all masked, round to nearest

// Both units' control words.
struct TFpuControl {
  std::uint16_t x87 = kModuleX87ControlWord;
  std::uint32_t mxcsr = kModuleMxcsr;
};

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

inline TFpuControl ReadFpuControl() { return {GetX87ControlWord(), GetMxcsr()}; }
// Loads modes and masks; the status flags are cleared, whoever raised them.
inline void LoadFpuControl(const TFpuControl& c) {
  SetX87ControlWord(c.x87);
  SetMxcsr(c.mxcsr & ~0x3Fu);
}

#else

inline TFpuControl ReadFpuControl() { return {}; }
inline void LoadFpuControl(const TFpuControl&) {}

#endif

namespace entry_detail {
struct TState {
  int depth = 0;       // entries on the stack
  TFpuControl caller;  // what the outermost entry found
  void (*lastExit)() = nullptr;
};
// The module runs on its host's user-interface thread only.
inline TState state;
}  // namespace entry_detail

class TEntryGuard {
 public:
  static constexpr std::uint16_t kModuleControlWord = kModuleX87ControlWord;
  static constexpr std::uint32_t kModuleMxcsr = carvina::kModuleMxcsr;

  TEntryGuard() : saved_(ReadFpuControl()) {
    auto& s = entry_detail::state;
    if (s.depth++ == 0) s.caller = saved_;
    LoadFpuControl(TFpuControl{});
  }
  ~TEntryGuard() {
    auto& s = entry_detail::state;
    if (s.depth == 1 && s.lastExit) {
      // The outermost entry is about to return: the work left for a moment
      // when no other code of ours is on the stack (forms released
      // meanwhile), still under our words and counted as inside, so that
      // what it sets off does not run it again.
      try {
        s.lastExit();
      } catch (...) {
      }
    }
    --s.depth;
    LoadFpuControl(saved_);
  }
  TEntryGuard(const TEntryGuard&) = delete;
  TEntryGuard& operator=(const TEntryGuard&) = delete;

  // How many entries of the module are on the stack now.
  static int Depth() { return entry_detail::state.depth; }
  // The control words the outermost entry was called with: the host's.
  static TFpuControl CallerControl() { return entry_detail::state.caller; }
  // Called when the outermost entry returns (one function; null: none).
  static void SetLastExitHandler(void (*f)()) { entry_detail::state.lastExit = f; }

 private:
  TFpuControl saved_;
};

// Around a call that runs the host's code from inside the module.
class TLeaveGuard {
 public:
  TLeaveGuard() : saved_(ReadFpuControl()) {
    if (TEntryGuard::Depth() > 0) LoadFpuControl(TEntryGuard::CallerControl());
  }
  ~TLeaveGuard() { LoadFpuControl(saved_); }
  TLeaveGuard(const TLeaveGuard&) = delete;
  TLeaveGuard& operator=(const TLeaveGuard&) = delete;

 private:
  TFpuControl saved_;
};

// ---- The classifier --------------------------------------------------------

inline constexpr const char* kOutOfMemoryMessage = "Memória insuficiente";
inline constexpr const char* kUnknownErrorMessage = "Erro desconhecido";

// The class name and message an error is logged and shown with: our own
// errors carry theirs; running out of memory is the platform's
// EOutOfMemory; any other C++ error is a plain Exception with its text.
inline Exception ClassifyException(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return *own;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return Exception("EOutOfMemory", kOutOfMemoryMessage);
  return Exception("Exception", e.what());
}

// Inside a catch block: hands the error in hand to report, as one of ours.
// An Exception of ours goes as it is (the handler drops the silent abort by
// its type); what report itself throws is dropped.
template <class Report>
void ClassifyCaught(Report&& report) noexcept {
  try {
    try {
      throw;
    } catch (const Exception& e) {
      report(e);
    } catch (const std::exception& e) {
      report(ClassifyException(e));
    } catch (...) {
      report(Exception("Exception", kUnknownErrorMessage));
    }
  } catch (...) {
    // Out of memory while reporting, or a report that failed: nowhere further to go.
  }
}

// Inside a catch block: the error in hand to the module's unhandled-error
// handler (forms.cpp: TApplication::HandleException).
void ReportEscaped(TComponent* sender) noexcept;

// Runs body as an entry into the module: under the guard, and nothing it
// throws leaves. Returns false when it threw.
template <class Body>
bool RunEntry(TComponent* sender, Body&& body) noexcept {
  TEntryGuard guard;
  try {
    body();
    return true;
  } catch (...) {
    ReportEscaped(sender);
    return false;
  }
}

}  // namespace carvina
