// A shared library loaded at run time, for client libraries that may not be
// installed (the Firebird client above all): a missing one is not an error
// here, the caller decides what to tell the user.
#pragma once

#include <memory>
#include <string>

namespace carvina {

class TDynLib {
 public:
  // nullptr when the library cannot be found or loaded. On Windows the OS
  // is kept from showing its own error dialogs while trying.
  static std::unique_ptr<TDynLib> TryLoad(const std::string& name);
  // nullptr when the library has no such symbol.
  void* Symbol(const char* name) const;
  ~TDynLib();

  TDynLib(const TDynLib&) = delete;
  TDynLib& operator=(const TDynLib&) = delete;

 private:
  explicit TDynLib(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace carvina
