; Stack and trap entry: a trap table in internal RAM, a software interrupt, calls
; with pushn/popn, then an undefined jump that faults.
start:
    li      %r0, 0x1800
    ld.w    %sp, %r0
    li      %r1, 0x430              ; int 0 -> trap 12
    li      %r2, handler
    ld.w    [%r1], %r2
    int     0
    call    sub
    li      %r9, 0x0FFFFFFC
    jp      %r9
handler:
    pushn   %r3
    popn    %r3
    reti
sub:
    pushn   %r15
    ld.w    %r0, 1
    popn    %r15
    ret
