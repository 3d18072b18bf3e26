; ============================================================================
; samples/c/lib/tavik.s - the assembly half of tavik.h's API
; ============================================================================
; tavik-cc includes this file (and with it the routine library of
; samples/lib/) when a C program uses one of the labels below; the C half is
; samples/c/lib/tavik.c. Called from C: arguments in %r12..%r15, a result in
; %r12; %r6, %r7 and %sp are kept, everything else may change.
;
; Internal RAM: the routine library keeps its variables at 0x0100..0x013F and
; its flash writer from 0x1000; ours are at 0x0140..0x015F; C's TAVIK_IRAM
; variables start at 0x0200.

.include "lib/io_registers.inc"
.include "lib/startup.s"
.include "lib/timer.s"
.include "lib/lcd.s"
.include "lib/sound.s"
.include "lib/sprite.s"
.include "lib/flash.s"
.include "lib/text.s"
.include "lib/font.s"

.equ TAVIK_FRAMES,      0x0140  ; ticks of the frame timer since tavik_init
.equ TAVIK_HANDLERS,    0x0144  ; the C handlers' table (72 words; 0: none)
.equ TAVIK_LOOP,        0x0148  ; the looping sound
.equ TAVIK_LOOP_LEN,    0x014C  ; its length in duty values
.equ TAVIK_LOOP_LEFT,   0x0150  ; times still to queue it (__tavik_refill)

; ---------------------------------------------------------------------------
; __tavik_setup(r12 = trap table in RAM, r13 = handler table): fills the
; trap table (every entry __tavik_trap, the frame tick at 30, the sound's end
; at 23), moves the processor to it, enables both sources and interrupts.
; ---------------------------------------------------------------------------
__tavik_setup:
    pushn   %r7
    ld.w    %r0, TAVIK_HANDLERS
    ld.w    [%r0], %r13
    ld.w    %r0, TAVIK_FRAMES
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    ld.w    %r0, %r12
    li      %r1, __tavik_trap
    ld.w    %r2, 72
1:  ld.w    [%r0]+, %r1
    sub     %r2, 1
    jrne    1b
    li      %r1, __tavik_frame_tick
    ld.w    [%r12+4*30], %r1
    li      %r1, sound_block_done
    ld.w    [%r12+4*23], %r1
    call    machine_setup
    ld.w    %r12, IEN_T16_01        ; the frame tick: timer 0 compare B, level 2
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
    ld.w    %r12, IEN_DMA           ; DMA channel 1 end: level 1
    ld.w    %r13, 0x02
    ld.w    %r14, PRI_HSD01
    ld.w    %r15, 0x10
    call    int_enable
    call    sound_init
    call    frame_timer_start
    call    interrupts_on
    popn    %r7
    ret

; The frame tick (trap 30): acknowledges timer 0's compare B and counts.
__tavik_frame_tick:
    pushn   %r1
    ld.w    %r0, ISR_T16_01
    ld.w    %r1, 0x04
    ld.b    [%r0], %r1
    ld.w    %r0, TAVIK_FRAMES
    ld.w    %r1, [%r0]
    add     %r1, 1
    ld.w    [%r0], %r1
    popn    %r1
    reti

; __tavik_frames() -> r12: the frame counter.
__tavik_frames:
    ld.w    %r12, TAVIK_FRAMES
    ld.w    %r12, [%r12]
    ret

; __tavik_sleep(r12 = a frame count) -> r12: halts until the counter differs
; from it and returns the counter. A tick that lands between the compare and
; `halt` is counted; the processor sleeps on to the next interrupt.
__tavik_sleep:
    ld.w    %r0, TAVIK_FRAMES
1:  ld.w    %r1, [%r0]
    cmp     %r1, %r12
    jrne    2f
    halt
    jp      1b
2:  ld.w    %r12, %r1
    ret

; __tavik_irq_N: the trap table's entry for a trap with a C handler. Keeps
; every register and ALR/AHR around the handler, which gets the trap number.
.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71
__tavik_irq_\n:
    pushn   %r15
    ld.w    %r12, \n
    jp      __tavik_irq
.endr
__tavik_irq:
    ld.w    %r0, %alr
    ld.w    %r1, %ahr
    pushn   %r1
    ld.w    %r0, TAVIK_HANDLERS
    ld.w    %r0, [%r0]
    ld.w    %r1, %r12
    sll     %r1, 2
    add     %r0, %r1
    ld.w    %r0, [%r0]
    call    %r0
    popn    %r1
    ld.w    %alr, %r0
    ld.w    %ahr, %r1
    popn    %r15
    reti

    .align  4
__tavik_irq_entries:
.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71
    .word   __tavik_irq_\n
.endr

; __tavik_irq_entry(r12 = trap) -> r12: the entry for a C handler;
; __tavik_trap_default() -> r12: the entry of a trap nobody handles.
__tavik_irq_entry:
    sll     %r12, 2
    li      %r0, __tavik_irq_entries
    add     %r12, %r0
    ld.w    %r12, [%r12]
    ret
__tavik_trap_default:
    li      %r12, __tavik_trap
    ret

; __tavik_di() -> r12: the PSR, interrupts then off; __tavik_ei(r12 = a PSR
; from __tavik_di): puts it back.
__tavik_di:
    ld.w    %r12, %psr
    ld.w    %r0, %r12
    ld.w    %r1, 0x10
    not     %r1, %r1
    and     %r0, %r1
    ld.w    %psr, %r0
    ret
__tavik_ei:
    ld.w    %psr, %r12
    ret

; tavik_present(): the frame buffer at FB to the LCD over DMA channel 0.
tavik_present:
    pushn   %r7
    li      %r12, FB
    call    lcd_send_frame
    popn    %r7
    ret

; __tavik_sprite(r12 sprite, r13 x, r14 y, r15 width + 256 x height
; [+ 0x10000 masked]): draw_sprite, clipped at every edge.
__tavik_sprite:
    pushn   %r7
    call    draw_sprite
    popn    %r7
    ret

; __tavik_font() -> r12: the library's font table (lib/font.s).
__tavik_font:
    li      %r12, font
    ret

; __tavik_sound(r12 sound, r13 length, r14 times: 1 once, 0 for ever) -> r12
; 0 playing, 1 refused. The sound is queued behind itself while repeats are
; left, and one silent duty value behind the last, so that the speaker does
; not keep the last duty value; the refill routine does the queueing.
__tavik_sound:
    pushn   %r7
    ld.w    %r7, %r14
    ld.w    %r4, %r12
    ld.w    %r5, %r13
    call    sound_stop              ; empties the queue, forgets the refill
    ld.w    %r12, %r4
    ld.w    %r13, %r5
    call    sound_play
    cmp     %r10, 0
    jrne    9f
    ld.w    %r0, TAVIK_LOOP
    ld.w    [%r0], %r4
    ld.w    %r0, TAVIK_LOOP_LEN
    ld.w    [%r0], %r5
    sub     %r7, 1                  ; times left after this one; 0 - 1: for ever
    ld.w    %r0, TAVIK_LOOP_LEFT
    ld.w    [%r0], %r7
    li      %r12, __tavik_refill
    call    sound_set_refill
    call    __tavik_refill
9:  ld.w    %r12, %r10
    popn    %r7
    ret

; The refill routine (inside trap 23, the queue empty, or from __tavik_sound):
; TAVIK_LOOP_LEFT n > 0: the sound again, n - 1 left; -1: the sound again,
; for ever; 0: one silent duty value, then -2: nothing more.
__tavik_refill:
    ld.w    %r0, TAVIK_LOOP_LEFT
    ld.w    %r1, [%r0]
    ld.w    %r2, -2
    cmp     %r1, %r2
    jreq    9f                      ; done
    cmp     %r1, 0
    jrne    1f
    ld.w    [%r0], %r2              ; the end: silence, then done
    li      %r12, sound_quiet
    ld.w    %r13, 1
    jp      sound_queue
1:  ld.w    %r2, -1
    cmp     %r1, %r2
    jreq    2f
    sub     %r1, 1
    ld.w    [%r0], %r1
2:  ld.w    %r0, TAVIK_LOOP
    ld.w    %r12, [%r0]
    ld.w    %r0, TAVIK_LOOP_LEN
    ld.w    %r13, [%r0]
    jp      sound_queue
9:  ret

; tavik_sound_stop(): silence, nothing queued, no repeats.
tavik_sound_stop:
    pushn   %r7
    call    sound_stop
    popn    %r7
    ret

; tavik_sound_playing() -> r12: 1 while a sound plays (a piece, a queued
; sound or a repeat still to come), else 0.
tavik_sound_playing:
    ld.w    %r12, 1
    ld.w    %r0, SND_REST_LEN
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jrne    9f
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jrne    9f
    ld.w    %r0, HS1_EN
    ld.uh   %r0, [%r0]
    and     %r0, 1
    jrne    9f
    ld.w    %r12, 0
9:  ret

; __tavik_square(r12 block, r13 duty values, r14 phase step): a square wave.
__tavik_square:
    pushn   %r7
    ld.w    %r15, 0
    call    sound_fill_square
    popn    %r7
    ret

; __tavik_flash_erase(r12 address) -> r12 0 done; __tavik_flash_write(r12
; flash, r13 data, r14 bytes) -> r12 0 done. Run from internal RAM with
; interrupts held off (lib/flash.s).
__tavik_flash_erase:
    pushn   %r7
    call    flash_erase_sector
    ld.w    %r12, %r10
    popn    %r7
    ret
__tavik_flash_write:
    pushn   %r7
    call    flash_write
    ld.w    %r12, %r10
    popn    %r7
    ret

; __tavik_code_end_address() -> r12: the end of the program in flash.
__tavik_code_end_address:
    li      %r12, __tavik_code_end
    ret
