;------------------------------------------------------------------------------
; @file
;   Real-mode waking vector of the demo S3 cycle.
;
;   The firmware's resume path, after replaying the S3 boot script, jumps
;   here in real mode with CS:IP = (vector >> 4):0, as it would to an
;   operating system's waking vector. The stub reads each 32-bit register of
;   its list, reports it on QEMU's debug console port and ends QEMU through
;   isa-debug-exit. It runs from a copy in a reserved page below 1 MiB; the
;   driver fills the register list of the copy. Only offsets from the start
;   of the stub are used, so the copy runs wherever it is put (on a page
;   boundary, so that IP starts at 0).
;
;   The registers lie above 1 MiB, out of reach of real-mode segments: the
;   stub loads FS with a flat 4 GiB data descriptor in protected mode and
;   returns to real mode, where FS keeps its 4 GiB limit.
;
;   Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
;   SPDX-License-Identifier: BSD-2-Clause-Patent
;------------------------------------------------------------------------------

%define DEBUG_PORT  0x402
%define EXIT_PORT   0xF4
%define EXIT_RESUMED  0x02            ; QEMU exits with (2 << 1) | 1 = 5
%define STACK_TOP   0x1000            ; end of the stub's page

SECTION .text

BITS 16

global ASM_PFX(DemoS3WakeStub)
global ASM_PFX(DemoS3WakeStubRegisters)
global ASM_PFX(DemoS3WakeStubEnd)

ASM_PFX(DemoS3WakeStub):
    cli
    cld
    mov     ax, cs
    mov     ds, ax
    mov     ss, ax
    mov     sp, STACK_TOP

    ;
    ; The descriptor table's linear address: CS * 16 plus its offset.
    ;
    movzx   eax, ax
    shl     eax, 4
    add     eax, Gdt - ASM_PFX(DemoS3WakeStub)
    mov     [GdtBase - ASM_PFX(DemoS3WakeStub)], eax
    lgdt    [GdtLimit - ASM_PFX(DemoS3WakeStub)]

    mov     eax, cr0
    or      al, 1
    mov     cr0, eax
    mov     bx, FLAT_DATA
    mov     fs, bx
    and     al, 0xFE
    mov     cr0, eax
    xor     bx, bx
    mov     fs, bx

    mov     si, Banner - ASM_PFX(DemoS3WakeStub)
    call    PutString

    mov     bp, ASM_PFX(DemoS3WakeStubRegisters) - ASM_PFX(DemoS3WakeStub)
.Next:
    mov     edi, [bp]
    test    edi, edi
    jz      .Done
    mov     si, Prefix - ASM_PFX(DemoS3WakeStub)
    call    PutString
    mov     eax, edi
    call    PutHex32
    mov     si, Equals - ASM_PFX(DemoS3WakeStub)
    call    PutString
    mov     eax, [fs:edi]
    call    PutHex32
    mov     al, 0x0A
    call    PutChar
    add     bp, 4
    jmp     .Next

.Done:
    mov     si, Trailer - ASM_PFX(DemoS3WakeStub)
    call    PutString
    mov     al, EXIT_RESUMED
    mov     dx, EXIT_PORT
    out     dx, al
.Halt:
    hlt
    jmp     .Halt

;
; Write the NUL-terminated string at DS:SI.
;
PutString:
    lodsb
    test    al, al
    jz      .End
    call    PutChar
    jmp     PutString
.End:
    ret

;
; Write EAX as eight upper-case hex digits.
;
PutHex32:
    mov     cx, 8
.Digit:
    rol     eax, 4
    push    eax
    and     al, 0x0F
    add     al, '0'
    cmp     al, '9'
    jbe     .Out
    add     al, 'A' - '9' - 1
.Out:
    call    PutChar
    pop     eax
    loop    .Digit
    ret

;
; Write AL to the debug console port.
;
PutChar:
    push    dx
    mov     dx, DEBUG_PORT
    out     dx, al
    pop     dx
    ret

Banner:   db "DABREL-S3: waking vector reached in real mode", 0x0A, 0
Prefix:   db "DABREL-S3: RESUME 0x", 0
Equals:   db "=0x", 0
Trailer:  db "DABREL-S3: END", 0x0A, 0

ALIGN 8
Gdt:
    dq      0                         ; null descriptor
FLAT_DATA equ $ - Gdt
    dq      0x00CF92000000FFFF        ; data, base 0, limit 4 GiB, read/write
GdtEnd:

GdtLimit: dw GdtEnd - Gdt - 1
GdtBase:  dd 0

;
; Register addresses, 32 bits each, ended by 0; filled in the copy.
;
ALIGN 4
ASM_PFX(DemoS3WakeStubRegisters):
    times 16 dd 0
    dd      0

ASM_PFX(DemoS3WakeStubEnd):
