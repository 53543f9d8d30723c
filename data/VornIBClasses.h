// The multi-tier connection settings a database component carries: whether
// statements go to the web server, where it is and how to reach it.
#pragma once

#include <cstdint>
#include <string>

namespace carvina {

class TVornMultiTierProps {
 public:
  TVornMultiTierProps() = default;

  // Copies every setting; what writing the database's property does.
  void Assign(const TVornMultiTierProps& source) { *this = source; }

  bool Active = false;
  std::string URL;
  std::string WebServer = "ixirwebserver.dll";
  std::string AltWebServer = "xirwebserver.exe";
  std::string ProxyHost;
  std::string ProxyPass;
  int32_t ProxyPort = 0;
  std::string ProxyUser;
  bool UseProxy = false;
  bool ShowWait = false;
  bool Compressed = false;
};

}  // namespace carvina
