; The display and sound paths: channel 0 streams a picture to the LCD through
; serial interface 3, channel 1 hands a block of duty values to the sound.
start:
    li      %r1, 0x402D9            ; port: display data
    ld.w    %r2, 2
    ld.b    [%r1], %r2
    li      %r1, 0x48220            ; channel 0: count, source
    li      %r2, 256
    ld.h    [%r1], %r2
    li      %r2, picture
    ld.h    [%r1+4], %r2
    li      %r3, 0xC0               ; the block lies in flash
    ld.h    [%r1+6], %r3
    ld.w    %r2, 1
    ld.h    [%r1+12], %r2           ; enable
    li      %r1, 0x401F5            ; transmit: the block moves
    ld.b    [%r1], %r2
    li      %r1, 0x48230            ; channel 1: 64 duty values
    li      %r2, 64
    ld.h    [%r1], %r2
    li      %r2, samples
    ld.h    [%r1+4], %r2
    li      %r3, 0xC0
    ld.h    [%r1+6], %r3
    ld.w    %r2, 1
    ld.h    [%r1+12], %r2
idle:
    halt
    jp      idle
    .align  2
picture:
    .space  256, 0x5A
samples:
    .half   750, 1125, 375, 0, 0x8000, 900, 600, 750
    .space  112, 0x33
