// The process-wide UI backend.
#include "platform/ui/backend.h"

namespace carvina {

// Defined per platform: backend_default_win32.cpp or backend_default_posix.cpp.
std::unique_ptr<TUiBackend> CreateDefaultBackend();

namespace {
TUiBackend* g_current = nullptr;
}  // namespace

TUiBackend& CurrentBackend() {
  if (g_current) return *g_current;
  static std::unique_ptr<TUiBackend> fallback = CreateDefaultBackend();
  return *fallback;
}

TUiBackend* SetCurrentBackend(TUiBackend* backend) {
  TUiBackend* old = g_current;
  g_current = backend;
  return old;
}

}  // namespace carvina
