// Without a window system the headless backend is the default.
#include "platform/ui/backend.h"

namespace carvina {

std::unique_ptr<TUiBackend> CreateDefaultBackend() { return CreateHeadlessBackend(); }

}  // namespace carvina
