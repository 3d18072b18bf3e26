.include "lib.inc"
.macro pair r, v=2
    ld.w \r, \v
w\@: jrne w\@
.endm
start: pair %r1
       pair %r2, K * 3
       put 5
.rept 3
       nop
.endr
.irp n, 1, 2
       add %r\n, \n
.endr
.if K > 2
       jp start
.else
       halt
.endif
