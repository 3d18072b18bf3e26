.syntax disasm
add %r1, -1
.syntax normal
sub %r1, -5
ld.w %r1, [%sp-4]
sll %r0, 13
.include "self.inc"
.include "missing.inc"
.if undefined
.endif
.macro m
foo
.endm
m
.word 1/0
