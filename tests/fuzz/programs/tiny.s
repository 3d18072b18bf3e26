; A program that counts in internal RAM, with a 16-bit timer running, and sleeps.
start:
    li      %r1, 0x48180            ; 16-bit timer 0: compare A, compare B
    li      %r2, 100
    ld.h    [%r1], %r2
    ld.h    [%r1+2], %r2
    li      %r1, 0x48186            ; control: run
    ld.w    %r2, 1
    ld.b    [%r1], %r2
    ld.w    %r3, 0
loop:
    add     %r3, 1
    ld.w    [%r3], %r3
    halt
    jp      loop
