// Calls into the module the way the host's toolchain does: the Borland
// register convention (EAX, EDX, ECX, then the stack in declaration order,
// callee cleans up, result in EAX).
#pragma once

#include <cstdint>

extern "C" {
// fn(): result in EAX.
std::int32_t RegisterCall0(void* fn) __asm__("carvina_register_call0");
// fn(a) with a in EAX.
std::int32_t RegisterCall1(void* fn, std::uint32_t a) __asm__("carvina_register_call1");
// CallProc: a1..a3 in EAX, EDX, ECX; a4..a8 pushed in that order; the
// callee removes the 20 bytes.
void RegisterCall8(void* fn, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                   std::uint32_t a4, std::uint32_t a5, std::uint32_t a6, std::uint32_t a7,
                   std::uint32_t a8) __asm__("carvina_register_call8");
}
