; Benchmark: peripheral service at a high interrupt rate. 16-bit timer 0 runs
; at 24 MHz / 1 and restarts after compare B + 1 = 750 counts, so its compare B
; interrupt (trap 30) comes 32000 times a second; the handler counts it and
; acknowledges it. Between interrupts the program runs a loop of register
; arithmetic and word loads and stores in internal RAM. It never halts.
.include "lib/io_registers.inc"
.include "lib/startup.s"        ; machine_setup, int_enable, interrupts_on

.equ TICKS,     0x0180          ; interrupts taken
.equ WORK,      0x0200          ; 64 words the main loop walks over

start:
    li      %r0, STACK_TOP
    ld.w    %sp, %r0
    ld.w    %r12, trap_table
    call    machine_setup
    ld.w    %r12, IEN_T16_01        ; timer 0 compare B, level 2
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
    ld.w    %r0, T16_CC0            ; clock control: on, ratio 1/1
    ld.w    %r1, 0x08
    ld.b    [%r0], %r1
    ld.w    %r0, T16_CR0B           ; compare B: 750 counts a period
    li      %r1, 749
    ld.h    [%r0], %r1
    ld.w    %r0, T16_CR0A
    ld.w    %r1, 0
    ld.h    [%r0], %r1
    ld.w    %r0, T16_CTL0           ; run, reset the counter
    ld.w    %r1, 0x03
    ld.h    [%r0], %r1
    call    interrupts_on

    ld.w    %r5, 1
main_loop:
    li      %r2, WORK
    ld.w    %r3, 16
inner:
    ld.w    %r4, [%r2]
    add     %r4, %r5
    xor     %r5, %r4
    ld.w    [%r2]+, %r4
    sub     %r3, 1
    jrne    inner
    jp      main_loop

; Trap 30: count the tick, clear the compare B flag (RST_ONLY mode: writing a 1 clears it).
timer_tick:
    pushn   %r1
    ld.w    %r0, ISR_T16_01
    ld.w    %r1, 0x04
    ld.b    [%r0], %r1
    li      %r0, TICKS
    ld.w    %r1, [%r0]
    add     %r1, 1
    ld.w    [%r0], %r1
    popn    %r1
    reti

    .align  4
trap_table:
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  0..3
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  4..7
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  8..11
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 12..15
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 16..19
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 20..23
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 24..27
    .word   trap_ignore, trap_ignore, timer_tick, trap_ignore       ; 28..31
