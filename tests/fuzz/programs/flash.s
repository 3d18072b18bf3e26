; The flash chip's command protocol: program a word, erase a sector, read the
; software ID and the CFI table, and leave with the reset command.
start:
    li      %r4, 0xC0AAAA           ; word address 0x5555
    li      %r5, 0xC05554           ; word address 0x2AAA
    li      %r6, 0xC40000
    ld.w    %r0, 0xAA
    ld.w    %r1, 0x55
    li      %r2, 0xA0               ; program
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    ld.h    [%r4], %r2
    li      %r3, 0x1234
    ld.h    [%r6], %r3
    li      %r2, 0x80               ; sector erase
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    ld.h    [%r4], %r2
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    li      %r2, 0x30
    ld.h    [%r6], %r2
    li      %r2, 0x90               ; software ID
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    ld.h    [%r4], %r2
    li      %r7, 0xC00000
    ld.h    %r8, [%r7]
    li      %r2, 0xF0
    ld.h    [%r7], %r2
    li      %r2, 0x98               ; CFI query
    ld.h    [%r4], %r0
    ld.h    [%r5], %r1
    ld.h    [%r4], %r2
    ld.h    %r8, [%r7+0x20]
    li      %r2, 0xF0
    ld.h    [%r7], %r2
idle:
    halt
    jp      idle
