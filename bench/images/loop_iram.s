; Benchmark: a CPU-bound loop of register arithmetic and a branch, running from
; internal RAM (the fastest memory: one cycle per fetch). It never halts.
start:
    li      %r1, loop_start         ; copy the loop into internal RAM at 0x100
    li      %r2, 0x100
    li      %r3, 12                 ; halfwords in the loop
copy:
    ld.uh   %r4, [%r1]+
    ld.h    [%r2]+, %r4
    sub     %r3, 1
    jrne    copy
    li      %r0, 0x100
    jp      %r0

; Position-independent: only PC-relative branches inside.
loop_start:
    ld.w    %r5, 0
    ld.w    %r6, 1
    ld.w    %r7, 0
again:
    add     %r5, 1
    xor     %r6, %r5
    sll     %r6, 1
    or      %r7, %r6
    sub     %r7, %r5
    cmp     %r5, %r7
    jrne    again
    jp      again
loop_end:
