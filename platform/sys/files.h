// Whole-file reads and writes and the paths the module needs. Paths are
// Windows-1252 text; the Windows side converts them for the W functions.
#pragma once

#include <string>

namespace carvina {

// The whole file as bytes. EFOpenError when it cannot be opened or read.
std::string ReadFile(const std::string& path);
// Writes to a temporary file in the same folder and puts it in place of the
// target only once it is complete, so a failure leaves the old file as it
// was. EFCreateError when the temporary file cannot be created, EInOutError
// when writing or replacing fails.
void WriteFileAtomic(const std::string& path, const std::string& bytes);
// True for an existing file (not a folder).
bool FileExists(const std::string& path);
// The folder part with its trailing separator ("\" "/" or ":" ends it);
// empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The full path of the process's executable (the host program when the
// module runs as a plug-in).
std::string ExecutablePath();

}  // namespace carvina
