#ifndef _WIN32

#include <dlfcn.h>

#include <cstdint>

#include "module/module.h"

// Off Windows there is no host toolchain to match: a program that exports
// SetLibOpen / ResetLibOpen as plain C functions (tests do) gets the number.
namespace carvina {

namespace {

void CallHost(const char* exportName) noexcept {
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return;
  if (void* fn = dlsym(self, exportName))
    reinterpret_cast<void (*)(std::int32_t)>(fn)(ModuleId);
  dlclose(self);
}

}  // namespace

void NotifyHostOpened() noexcept { CallHost("SetLibOpen"); }
void NotifyHostClosed() noexcept { CallHost("ResetLibOpen"); }

}  // namespace carvina

#endif
