// On Windows the controls are real windows unless a test says otherwise.
#ifdef _WIN32

#include "platform/ui/backend.h"

namespace carvina {

std::unique_ptr<TUiBackend> CreateDefaultBackend() { return CreateWin32Backend(); }

}  // namespace carvina

#endif  // _WIN32
