// SetLibOpen and ResetLibOpen, exported by the host programs (host.def) in
// the register convention the module calls them with: the number in EAX.
// Each program defines the two handlers.
#pragma once

#include <cstdint>

extern "C" void HostSetLibOpen(std::int32_t moduleId) __asm__("carvina_host_on_set_lib_open");
extern "C" void HostResetLibOpen(std::int32_t moduleId) __asm__("carvina_host_on_reset_lib_open");
