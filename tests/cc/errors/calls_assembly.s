; mix3: r12 a, r13 b, r14 c -> r12 (a + b) * twice(c); calls C, so it keeps
; what it needs across the call in %r6 (C keeps %r6, %r7 and %sp).
mix3:
    pushn   %r6                 ; %r6..%r0
    ld.w    %r6, %r12
    add     %r6, %r13
    ld.w    %r12, %r14
    call    twice
    mlt.w   %r6, %r12
    ld.w    %r12, %alr
    popn    %r6
    ret
