// The error log beside the host's executable, and the text the unhandled-error
// report shows. Portable: it builds and is tested on Linux too.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace carvina {

inline constexpr const char* kErrorLogName = "XIRError.log";
inline constexpr const char* kAdministratorHint =
    "Para mais informações fale com o Administrador do Sistema";

// The folder the log goes to. By default the folder of the process's main
// executable (the host's); tests point it elsewhere. Returns the previous one.
using THostFolderProvider = std::filesystem::path (*)();
THostFolderProvider SetHostFolderProvider(THostFolderProvider provider);
std::filesystem::path HostExecutableFolder();

// Appends one block to the log: message, error class name, the main
// window's caption and the name of its active control. Never throws; the
// first failure silently ends the block and releases the file.
void WriteErrorLog(const std::string& message, const std::string& className,
                   const std::string& caption, const std::string& focusName) noexcept;

// The notice text of the unhandled-error report: the message, an empty line
// (two CRs) and the hint to call the administrator.
std::string AppExceptionText(const std::string& message);

}  // namespace carvina
