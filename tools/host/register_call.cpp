#include "tools/host/register_call.h"

// ESI keeps our stack pointer across the call, so an export that removed
// the wrong number of bytes cannot take this frame with it.
__asm__(R"(
    .text
    .globl carvina_register_call0
carvina_register_call0:
    movl 4(%esp), %ecx
    call *%ecx
    ret

    .globl carvina_register_call1
carvina_register_call1:
    movl 8(%esp), %eax
    movl 4(%esp), %ecx
    call *%ecx
    ret

    .globl carvina_register_call8
carvina_register_call8:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    movl %esp, %esi
    pushl 24(%ebp)
    pushl 28(%ebp)
    pushl 32(%ebp)
    pushl 36(%ebp)
    pushl 40(%ebp)
    movl 12(%ebp), %eax
    movl 16(%ebp), %edx
    movl 20(%ebp), %ecx
    call *8(%ebp)
    movl %esi, %esp
    popl %esi
    popl %ebp
    ret
)");
