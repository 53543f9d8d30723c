// The module's string table: the settings file's path, section and key
// names and the login refusal, kept as translatable resources rather than
// literals in the code.
#pragma once

#include <string>

namespace carvina {

enum TResId {
  rsSettingsFile,          // C:\XIR\Bin\XIR.ini
  rsSectionGeneral,        // General
  rsKeyWebServerActive,
  rsKeyWebServerShowWait,
  rsKeyURLBase,
  rsKeyProxyEnabled,
  rsKeyProxyHost,
  rsKeyProxyPorta,
  rsKeyProxyUsuario,
  rsKeyProxySenha,
  rsKeyBlobReaders,
  rsLoginRefused,          // Não foi possível conectar. Usuário/Senha inválidos
  rsResourceCount
};

const std::string& LoadResString(TResId id);

}  // namespace carvina
