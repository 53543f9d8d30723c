#include "data/Resources.h"

#include <array>

namespace carvina {

namespace {

const std::array<std::string, rsResourceCount>& Table() {
  static const std::array<std::string, rsResourceCount> table = {
      "C:\\XIR\\Bin\\XIR.ini",
      "General",
      "WebServerActive",
      "WebServerShowWait",
      "URLBase",
      "ProxyEnabled",
      "ProxyHost",
      "ProxyPorta",
      "ProxyUsuario",
      "ProxySenha",
      "BlobReaders",
      "Não foi possível conectar. Usuário/Senha inválidos",
  };
  return table;
}

}  // namespace

const std::string& LoadResString(TResId id) { return Table().at(static_cast<size_t>(id)); }

}  // namespace carvina
