#include "tools/host/host_callbacks.h"

// The number arrives in EAX; nothing is on the stack. EBX, ESI, EDI and EBP
// survive the cdecl call as the register convention requires.
__asm__(R"(
    .text
    .macro HOST_EXPORT name, handler
    .globl _carvina_host_\name
    .def _carvina_host_\name; .scl 2; .type 32; .endef
_carvina_host_\name:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl $16, %esp
    movl %eax, (%esp)
    call \handler
    movl %ebp, %esp
    popl %ebp
    ret
    .endm

    HOST_EXPORT SetLibOpen, carvina_host_on_set_lib_open
    HOST_EXPORT ResetLibOpen, carvina_host_on_reset_lib_open
)");
