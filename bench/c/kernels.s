; The benchmarked routines written by hand (see kernels.h): arguments in
; %r12..%r15, then %r10, %r11 (C's a0-a5), results in %r12; they change only
; registers C's callers give up (%r8-%r15 here).

copy_words:                     ; r12 dst, r13 src, r14 n
    cmp     %r14, 0
    jreq    2f
1:  ld.w    %r9, [%r13]+
    ld.w    [%r12]+, %r9
    sub     %r14, 1
    jrne    1b
2:  ret

checksum:                       ; r12 p, r13 n -> r12
    ld.w    %r8, 0              ; a
    ld.w    %r9, 0              ; b
    li      %r10, 0xFFFF
    cmp     %r13, 0
    jreq    2f
1:  ld.ub   %r11, [%r12]+
    add     %r8, %r11
    and     %r8, %r10
    add     %r9, %r8
    sub     %r13, 1
    jrne.d  1b
    and     %r9, %r10
2:  sll     %r9, 8
    sll     %r9, 8
    or      %r9, %r8
    ld.w    %r12, %r9
    ret

insertion_sort:                 ; r12 v, r13 n
    cmp     %r13, 1
    jrule   9f
    ld.w    %r14, %r12
    add     %r14, 4             ; &v[i]
    sub     %r13, 1             ; elements left
1:  ld.w    %r8, [%r14]         ; x
    ld.w    %r15, %r14          ; &v[j]
2:  cmp     %r15, %r12
    jreq    3f
    sub     %r15, 4
    ld.w    %r9, [%r15]         ; v[j-1]
    cmp     %r9, %r8
    jrle.d  4f
    add     %r15, 4
    ld.w    [%r15], %r9
    jp.d    2b
    sub     %r15, 4
4:
3:  ld.w    [%r15], %r8
    sub     %r13, 1
    jrne.d  1b
    add     %r14, 4
9:  ret

blit8:                          ; r12 fb, r13 sprite, r14 strip, r15 y, r10 rows
    ld.w    %r8, %r14
    sll     %r8, 4              ; 16 strip
    ld.w    %r9, %r8
    sll     %r9, 2
    add     %r9, %r8
    add     %r9, %r9
    add     %r9, %r8            ; 176 strip
    add     %r12, %r9
    add     %r15, %r15
    add     %r12, %r15          ; the first row's high byte
    cmp     %r10, 0
    jreq    2f
1:  ld.ub   %r8, [%r13]+        ; mask
    not     %r11, %r8
    ld.ub   %r9, [%r13]+        ; high plane
    and     %r9, %r8
    ld.ub   %r14, [%r12]
    and     %r14, %r11
    or      %r14, %r9
    ld.b    [%r12]+, %r14
    ld.ub   %r9, [%r13]+        ; low plane
    and     %r9, %r8
    ld.ub   %r14, [%r12]
    and     %r14, %r11
    or      %r14, %r9
    ld.b    [%r12]+, %r14
    sub     %r10, 1
    jrne    1b
2:  ret
fib:                            ; r12 n -> r12; keeps %r6, %r7 as C's callers expect
    cmp     %r12, 2
    jrlt    9f
    sub     %sp, 8
    ld.w    [%sp+0], %r6
    ld.w    [%sp+4], %r7
    ld.w    %r6, %r12
    sub     %r12, 1
    call    fib
    ld.w    %r7, %r12
    ld.w    %r12, %r6
    sub     %r12, 2
    call    fib
    add     %r12, %r7
    ld.w    %r6, [%sp+0]
    ld.w    %r7, [%sp+4]
    add     %sp, 8
9:  ret
kernels_end:
