#include "platform/sys/files.h"

namespace carvina {

std::string ExtractFilePath(const std::string& path) {
#ifdef _WIN32
  size_t p = path.find_last_of("\\/:");
#else
  size_t p = path.find_last_of('/');
#endif
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

}  // namespace carvina
