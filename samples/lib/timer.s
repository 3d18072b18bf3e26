; ============================================================================
; lib/timer.s - frame pacing: a 60 Hz tick from 16-bit timer 0
; ============================================================================
; Needs lib/startup.s. Trap 30 (16-bit timer 0 compare B) -> frame_tick.
;
; Use:
;       ld.w    %r12, IEN_T16_01        ; once, at start-up
;       ld.w    %r13, 0x04              ; compare B of timer 0
;       ld.w    %r14, PRI_T16_01
;       ld.w    %r15, 0x02              ; level 2, in bits 0-2
;       call    int_enable
;       call    frame_timer_start
;       call    interrupts_on
;   main_loop:
;       call    frame_wait              ; sleeps until the next tick
;       ...                             ; one frame's work
;       jp      main_loop

.equ FRAME_FLAG,        LIB_RAM + 0x00  ; 1: a tick came that frame_wait has not seen

; ---------------------------------------------------------------------------
; frame_timer_start: starts 16-bit timer 0 at 24 MHz / 16; it restarts after
; compare B + 1 = 25000 counts (400000 cycles, 1/60 s) and raises its compare
; B interrupt (trap 30) each time.
;   In: -   Out: -   Changes: %r0, %r1   Stack: -
; Clears FRAME_FLAG: the first tick comes 1/60 s after the call.
; ---------------------------------------------------------------------------
frame_timer_start:
    ld.w    %r0, FRAME_FLAG
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    ld.w    %r0, T16_CC0            ; clock control: bit 3 on, bits 0-2 ratio 3 (1/16)
    ld.w    %r1, 0x0B
    ld.b    [%r0], %r1
    ld.w    %r0, T16_CR0B           ; compare B
    ld.w    %r1, 24999
    ld.h    [%r0], %r1
    ld.w    %r0, T16_CR0A           ; compare A: 0, no compare A event
    ld.w    %r1, 0
    ld.h    [%r0], %r1
    ld.w    %r0, T16_CTL0           ; control: bit 0 run, bit 1 reset the counter
    ld.w    %r1, 0x03
    ld.h    [%r0], %r1
    ret

; ---------------------------------------------------------------------------
; frame_wait: sleeps (halt) until a tick has come since the last call, then
; clears FRAME_FLAG and returns. Other interrupts (the sound's) wake the
; processor too; it goes back to sleep when no tick has come.
;   In: -   Out: -   Changes: %r0, %r1   Stack: -
;   Expects frame_tick in the trap table, its source enabled and interrupts on.
; A tick that lands between the test of the flag and `halt` is seen at the
; next wake-up.
; ---------------------------------------------------------------------------
frame_wait:
    halt
    ld.w    %r0, FRAME_FLAG
    ld.w    %r1, [%r0]
    cmp     %r1, 0
    jreq    frame_wait
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    ret

; ---------------------------------------------------------------------------
; frame_tick: the handler of trap 30 (16-bit timer 0 compare B). Clears the
; compare B flag and sets FRAME_FLAG. Keeps every register; 8 bytes of stack
; besides what the processor pushes.
; ---------------------------------------------------------------------------
frame_tick:
    pushn   %r1                     ; saves %r0 and %r1
    ld.w    %r0, ISR_T16_01         ; acknowledge: clear the compare B flag
    ld.w    %r1, 0x04
    ld.b    [%r0], %r1
    ld.w    %r0, FRAME_FLAG
    ld.w    %r1, 1
    ld.w    [%r0], %r1
    popn    %r1
    reti
