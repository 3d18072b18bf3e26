; Benchmark: the same CPU-bound loop as loop_iram.s, fetched from flash (each
; fetch pays the flash wait cycles). It never halts.
start:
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
