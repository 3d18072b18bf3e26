A = (1 << 4) | 3 ^ 2 & 7
B = A * 2 / 3 % 5 - -1
.set C, !A + ~B + (A >= B) + (A != B) + (A && B || 0)
.equ D, 'x' - '\n'
start: ld.w %r1, A + B
       ld.w %r2, [%sp + C * 4]
       ld.w %r3, [%r2 + D]
       sub %sp, 8
       sll %r1, 8
       add %r1, 0x123456
       jp far
       .space 300
far:   ret
