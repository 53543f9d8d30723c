#include "platform/sys/error_log.h"

#include "platform/sys/datetime.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"

namespace carvina {

namespace {

THostFolderProvider gFolderProvider = nullptr;

void AddLine(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

}  // namespace

THostFolderProvider SetHostFolderProvider(THostFolderProvider provider) {
  THostFolderProvider old = gFolderProvider;
  gFolderProvider = provider;
  return old;
}

std::filesystem::path HostExecutableFolder() {
  return gFolderProvider ? gFolderProvider() : ExecutableFolder();
}

void WriteErrorLog(const std::string& message, const std::string& className,
                   const std::string& caption, const std::string& focusName) noexcept {
  try {
    std::filesystem::path folder = HostExecutableFolder();
    if (folder.empty()) return;
    std::filesystem::path path = folder / kErrorLogName;
    // Values go in as they stand: a '%' in a message is just a character.
    std::string block;
    AddLine(block, "DATA/HORA............: " + DateTimeToStr(Now()));
    AddLine(block, "Tipo de Erro.........: " + className);
    AddLine(block, "Descrição............: " + message);
    AddLine(block, "Objeto com foco......: " + focusName);
    AddLine(block, "Módulo...............: " + caption);
    AddLine(block, "");
    // Several users of one installation write here at once: the file is
    // opened for appending (never truncated) and each block goes in one
    // write, so that every block lands whole.
    TAppendFile log(path);
    if (!log.Valid()) return;
    std::string text;
    if (log.Fresh()) {
      AddLine(text, std::string(62, '='));
      AddLine(text, "");
    } else {
      AddLine(text, "");
      AddLine(text, std::string(62, '-'));
      AddLine(text, "");
    }
    text += block;
    log.Append(text);
  } catch (...) {
  }
}

std::string AppExceptionText(const std::string& message) {
  return message + "\r\r" + kAdministratorHint;
}

}  // namespace carvina
