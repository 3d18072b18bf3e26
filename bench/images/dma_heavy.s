; Benchmark: a program that moves as much as a game does each frame. At 60 Hz
; (16-bit timer 0) it sends the whole LCD memory, 16 pages of 176 bytes, through
; serial interface 3 with DMA channel 0, and starts a 533-sample sound block on
; DMA channel 1. Between frames it halts.
    .equ    SIF3_TX, 0x401F5
    .equ    PORT_LCD, 0x402D9           ; bit 1: 0 = command, 1 = display data
    .equ    DMA0, 0x48220
    .equ    DMA1, 0x48230
    .equ    FRAMEBUF, 0x100000          ; 16 x 176 bytes in SRAM
    .equ    SAMPLES, 0x101000           ; 533 duty values in SRAM

start:
    li      %r0, 0x1800
    ld.w    %sp, %r0
    li      %r0, tick
    li      %r1, 0x478
    ld.w    [%r1], %r0
    li      %r1, 0x48188                ; timer 1 compare A: the silence duty
    li      %r2, 750
    ld.h    [%r1], %r2
    li      %r1, 0x40266
    li      %r2, 1
    ld.b    [%r1], %r2
    li      %r1, 0x40272
    li      %r2, 0x04
    ld.b    [%r1], %r2
    li      %r1, 0x48182
    li      %r2, 6249
    ld.h    [%r1], %r2
    li      %r1, 0x40147
    li      %r2, 0x0C
    ld.b    [%r1], %r2
    li      %r1, 0x48186
    li      %r2, 0x03
    ld.b    [%r1], %r2
    ld.w    %r3, 0x10
    ld.w    %psr, %r3
idle:
    halt
    jp      idle

tick:
    li      %r1, 0x40282                ; clear timer 0's flag (write mode 0 stores)
    ld.w    %r2, 0
    ld.b    [%r1], %r2
    ld.w    %r8, 0                      ; page
    li      %r9, FRAMEBUF
page_loop:
    li      %r1, PORT_LCD               ; command mode
    ld.w    %r2, 0
    ld.b    [%r1], %r2
    li      %r1, SIF3_TX
    ld.w    %r2, %r8                    ; set page 0xB0 | page, bit-reversed for the wire
    or      %r2, 0xB0
    mirror  %r2, %r2
    ld.b    [%r1], %r2
    li      %r2, 0x08                   ; column pair 0: 0x10 reversed ...
    ld.b    [%r1], %r2
    ld.w    %r2, 0                      ; ... and 0x00
    ld.b    [%r1], %r2
    li      %r1, PORT_LCD               ; display data
    ld.w    %r2, 2
    ld.b    [%r1], %r2
    li      %r1, DMA0                   ; count 175 after the first byte
    li      %r2, 175
    ld.h    [%r1], %r2
    ld.w    %r2, %r9
    add     %r2, 1
    li      %r1, DMA0 + 4
    ld.h    [%r1], %r2
    srl     %r2, 8
    srl     %r2, 8
    li      %r1, DMA0 + 6
    ld.h    [%r1], %r2
    li      %r1, DMA0 + 12              ; enable
    ld.w    %r2, 1
    ld.h    [%r1], %r2
    ld.ub   %r2, [%r9]
    li      %r1, SIF3_TX                ; the first byte starts the transfer
    ld.b    [%r1], %r2
    add     %r9, 176
    add     %r8, 1
    cmp     %r8, 16
    jrne    page_loop

    li      %r1, DMA1 + 12              ; restart the sound block
    ld.w    %r2, 0
    ld.h    [%r1], %r2
    li      %r1, DMA1
    li      %r2, 533
    ld.h    [%r1], %r2
    li      %r2, SAMPLES
    li      %r1, DMA1 + 4
    ld.h    [%r1], %r2
    srl     %r2, 8
    srl     %r2, 8
    li      %r1, DMA1 + 6
    ld.h    [%r1], %r2
    li      %r1, DMA1 + 12
    ld.w    %r2, 1
    ld.h    [%r1], %r2
    reti
