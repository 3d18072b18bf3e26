.org 0xC00000
.word main
msg:  .asciz "hi\n\x41\101"
      .byte 'a', ',', ';', "b,c"
      .balign 4, 0xFF
tab:  .incbin "data.bin", 1, 2
      .fill 3, 2, 0x1234
      .p2align 2
main: li %r1, tab
1:    ld.b %r2, [%r1]+
      cmp %r2, 0
      jrne 1b
.L:   jp .L
