#ifndef _WIN32

#include "platform/sys/regional_locale.h"

namespace carvina {

// Off Windows there is no user locale to follow: the Brazilian settings the
// module was made for.
TFormatSettings LoadUserFormatSettings() { return TFormatSettings{}; }

}  // namespace carvina

#endif
