; Benchmark: an idle program. A 60 Hz interrupt from 16-bit timer 0 wakes the
; processor, the handler counts frames, and the main loop halts again.
start:
    li      %r0, 0x1800
    ld.w    %sp, %r0
    li      %r0, tick
    li      %r1, 0x478               ; 16-bit timer 0 compare B: vector 30
    ld.w    [%r1], %r0
    li      %r1, 0x40266            ; priority of timer 0: level 1
    li      %r2, 1
    ld.b    [%r1], %r2
    li      %r1, 0x40272            ; enable compare B of timer 0
    li      %r2, 0x04
    ld.b    [%r1], %r2
    li      %r1, 0x48182            ; compare B: 24 MHz / 64 / 6250 = 60 Hz
    li      %r2, 6249
    ld.h    [%r1], %r2
    li      %r1, 0x40147            ; timer 0 clock: on, ratio index 4 (64)
    li      %r2, 0x0C
    ld.b    [%r1], %r2
    li      %r1, 0x48186            ; run, counter reset
    li      %r2, 0x03
    ld.b    [%r1], %r2
    ld.w    %r3, 0x10               ; interrupts on
    ld.w    %psr, %r3
idle:
    halt
    jp      idle

tick:
    li      %r1, 0x100
    ld.w    %r2, [%r1]
    add     %r2, 1
    ld.w    [%r1], %r2
    li      %r1, 0x40282            ; clear the flag (write mode 0 stores)
    ld.w    %r2, 0
    ld.b    [%r1], %r2
    reti
