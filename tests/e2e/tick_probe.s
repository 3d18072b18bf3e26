; tick_probe.s - shows how often the machine's timers are serviced.
;
; 16-bit timer 0 asks for its compare-B interrupt every 192 CPU cycles, far
; more often than the frame loop services the peripherals; each service then
; delivers one interrupt. The program counts the interrupts that arrive
; between two ticks of the clock timer's 256 Hz divider (93750 cycles at
; 24 MHz) and shows the count N as the top N rows of the screen in black
; (at most 88), the rest white, over and over. With a service every B cycles
; N is about 93750 / B: 46 for B = 2000, 23 for 4000, 5 or 6 for 16000.

.equ COUNT,     0x0100          ; interrupts so far, counted by the handler
.equ BUF,       0x0200          ; one LCD page: 88 rows x two bit planes
.equ STACK_TOP, 0x1800

start:
    ld.w    %r0, STACK_TOP
    ld.w    %sp, %r0
    ld.w    %r0, tick           ; trap table at 0x400, vector 30: timer 0 compare B
    ld.w    %r1, 0x478          ; 0x400 + 4 x 30
    ld.w    [%r1], %r0
    ld.w    %r1, 0x40266        ; 16-bit timer 0 interrupt priority 1
    ld.w    %r2, 1
    ld.b    [%r1], %r2
    ld.w    %r1, 0x40272        ; enable its compare-B interrupt
    ld.w    %r2, 0x04
    ld.b    [%r1], %r2
    ld.w    %r1, 0x48182        ; compare B = 11: a period of 12 counts
    ld.w    %r2, 11
    ld.h    [%r1], %r2
    ld.w    %r1, 0x40147        ; timer 0 clock on, 24 MHz / 16
    ld.w    %r2, 0x0B
    ld.b    [%r1], %r2
    ld.w    %r1, 0x48186        ; run, from counter 0
    ld.w    %r2, 0x03
    ld.b    [%r1], %r2
    ld.w    %r3, 0x10           ; interrupts on
    ld.w    %psr, %r3

measure:
    ld.w    %r8, 0x40153        ; clock timer divider
    ld.ub   %r9, [%r8]
wait_first:
    ld.ub   %r10, [%r8]
    cmp     %r10, %r9
    jreq    wait_first
    ld.w    %r1, COUNT
    ld.w    %r2, 0
    ld.w    [%r1], %r2
wait_second:
    ld.ub   %r9, [%r8]
    cmp     %r9, %r10
    jreq    wait_second
    ld.w    %r1, COUNT
    ld.w    %r3, [%r1]          ; N
    cmp     %r3, 88
    jrle    rows_ok
    ld.w    %r3, 88
rows_ok:
    ; Row y is black (both planes 0xFF) for y < N.
    ld.w    %r8, BUF
    ld.w    %r9, 0              ; byte index: row * 2 + plane
    add     %r3, %r3
fill:
    ld.w    %r2, 0
    cmp     %r9, %r3
    jruge   fill_store
    ld.w    %r2, 0xFF
fill_store:
    ld.b    [%r8]+, %r2
    add     %r9, 1
    cmp     %r9, 176
    jrne    fill

    ; The same page to all 16 pages of the LCD (commands go out bit-reversed).
    ld.w    %r5, 0x402D9        ; port: LCD command (bit 1 = 0) or data (1)
    ld.w    %r6, 0x401F5        ; serial interface 3 transmit data
    ld.w    %r7, 0x48220        ; DMA channel 0 registers
    ld.w    %r11, 0
page:
    bclr    [%r5], 1
    ld.w    %r4, %r11
    or      %r4, 0xB0
    mirror  %r4, %r4
    ld.b    [%r6], %r4
    ld.w    %r4, 0x10
    mirror  %r4, %r4
    ld.b    [%r6], %r4
    ld.w    %r4, 0x00
    ld.b    [%r6], %r4
    bset    [%r5], 1
    ld.w    %r4, 175
    ld.h    [%r7], %r4
    ld.w    %r4, 0
    ld.h    [%r7+2], %r4
    ld.w    %r4, BUF + 1
    ld.h    [%r7+4], %r4
    ld.w    %r4, 0
    ld.h    [%r7+6], %r4
    ld.w    %r4, 1
    ld.h    [%r7+12], %r4
    ld.w    %r4, BUF
    ld.ub   %r4, [%r4]
    ld.b    [%r6], %r4
    add     %r11, 1
    cmp     %r11, 16
    jrne    page
    jp      measure

tick:
    pushn   %r2
    ld.w    %r1, COUNT
    ld.w    %r2, [%r1]
    add     %r2, 1
    ld.w    [%r1], %r2
    ld.w    %r1, 0x40282        ; clear the timer's interrupt flags
    ld.w    %r2, 0
    ld.b    [%r1], %r2
    popn    %r2
    reti
