#ifndef _WIN32

#include "platform/sys/dynlib.h"

#include <dlfcn.h>

namespace carvina {

std::unique_ptr<TDynLib> TDynLib::TryLoad(const std::string& name) {
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  return std::unique_ptr<TDynLib>(new TDynLib(h));
}

void* TDynLib::Symbol(const char* name) const { return dlsym(handle_, name); }

TDynLib::~TDynLib() {
  if (handle_) dlclose(handle_);
}

}  // namespace carvina

#endif
