; ============================================================================
; lib/sound.s - PWM sound: blocks of duty values played by DMA channel 1
; ============================================================================
; Needs lib/startup.s. Trap 23 (DMA channel 1 end) -> sound_block_done.
;
; 16-bit timer 1 drives the speaker with a pulse whose width (the duty value)
; DMA channel 1 takes from a block of halfwords, one per 1/32000 s. Timer 1's
; compare A register holds the duty value of silence, SILENCE; a duty value
; of SILENCE +- d plays a sample of +- d / SILENCE of full scale. When a block
; has been played, DMA channel 1 raises its end interrupt (trap 23):
; sound_block_done starts the queued block at once and then calls the
; program's refill routine, which may queue the next one. With two buffers a
; program plays without gaps: one plays while the refill routine fills the
; other.
;
; Use:
;       call    sound_init
;       ld.w    %r12, IEN_DMA           ; DMA channel 1 end: bit 1
;       ld.w    %r13, 0x02
;       ld.w    %r14, PRI_HSD01         ; level 1, in bits 4-6
;       ld.w    %r15, 0x10
;       call    int_enable
;       ...
;       ld.w    %r12, beep              ; a block of duty values
;       ld.w    %r13, 1600              ; its length: 50 ms
;       call    sound_play

.equ SILENCE,           750      ; the duty value of silence (24 MHz / 32000)
.equ SOUND_LOW,         600      ; the two halves of sound_fill_square's wave
.equ SOUND_HIGH,        900

.equ SND_QUEUED,        LIB_RAM + 0x10  ; block to play next, 0: none
.equ SND_QUEUED_LEN,    LIB_RAM + 0x14  ; its length in duty values
.equ SND_REFILL,        LIB_RAM + 0x18  ; routine called after a block end, 0: none

; ---------------------------------------------------------------------------
; sound_init: silence as timer 1's compare A; nothing queued, no refill
; routine.
;   In: -   Out: -   Changes: %r0, %r1   Stack: -
; ---------------------------------------------------------------------------
sound_init:
    ld.w    %r0, T16_CR1A           ; timer 1 compare A: the silent duty value
    ld.w    %r1, SILENCE
    ld.h    [%r0], %r1
    ld.w    %r1, 0
    ld.w    %r0, SND_QUEUED
    ld.w    [%r0], %r1
    ld.w    %r0, SND_REFILL
    ld.w    [%r0], %r1
    ret

; ---------------------------------------------------------------------------
; sound_play: plays a block now (a block still playing is cut short).
;   In:      %r12 = the block: halfword duty values, halfword aligned
;            %r13 = its length in duty values (1..65535)
;   Out:     -
;   Changes: %r0, %r1
;   Stack:   -
; DMA channel 1 registers from HS1_TC_L: transfer count, source address,
; enable.
; ---------------------------------------------------------------------------
sound_play:
    ld.w    %r0, HS1_TC_L
    ld.h    [%r0], %r13             ; count bits 0-15
    ld.w    %r1, 0
    ld.h    [%r0+HS1_TC_H-HS1_TC_L], %r1   ; count bits 16-23
    ld.h    [%r0+HS1_S_ADRL-HS1_TC_L], %r12 ; source bits 0-15
    ld.w    %r1, %r12
    srl     %r1, 8
    srl     %r1, 8
    ld.h    [%r0+HS1_S_ADRH-HS1_TC_L], %r1 ; source bits 16-27
    ld.w    %r1, 1
    ld.h    [%r0+HS1_EN-HS1_TC_L], %r1     ; enable: the block plays
    ret

; ---------------------------------------------------------------------------
; sound_queue: the block that sound_block_done starts when the one playing
; ends (replaces a block queued before).
;   In:      %r12 = the block, %r13 = its length (as sound_play)
;   Out:     -
;   Changes: %r0
;   Stack:   -
; Call it from the refill routine, or with interrupts off (or before
; int_enable for DMA channel 1), and only while a block plays: nothing starts
; a queued block but the end of the one before.
; ---------------------------------------------------------------------------
sound_queue:
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    [%r0], %r13
    ld.w    %r0, SND_QUEUED
    ld.w    [%r0], %r12
    ret

; ---------------------------------------------------------------------------
; sound_set_refill: the routine sound_block_done calls after each block end.
;   In:      %r12 = its address, 0: none
;   Changes: %r0   Stack: -
; The refill routine runs inside the interrupt handler with the queue empty
; (the queued block has just started); it may change %r0..%r15 and queue the
; next block with sound_queue.
; ---------------------------------------------------------------------------
sound_set_refill:
    ld.w    %r0, SND_REFILL
    ld.w    [%r0], %r12
    ret

; ---------------------------------------------------------------------------
; sound_block_done: the handler of trap 23 (DMA channel 1 end). Clears the
; flag, starts the queued block if there is one, then calls the refill routine
; if there is one. Keeps every register: 64 bytes of stack besides what the
; processor pushes, plus the refill routine's.
; ---------------------------------------------------------------------------
sound_block_done:
    pushn   %r15                    ; saves %r0..%r15
    ld.w    %r0, ISR_DMA            ; acknowledge: clear the DMA 1 flag
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    ld.w    %r0, SND_QUEUED
    ld.w    %r12, [%r0]
    cmp     %r12, 0
    jreq    sound_block_done_refill
    ld.w    %r1, 0
    ld.w    [%r0], %r1              ; taken off the queue
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    %r13, [%r0]
    call    sound_play
sound_block_done_refill:
    ld.w    %r0, SND_REFILL
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jreq    sound_block_done_end
    call    %r0
sound_block_done_end:
    popn    %r15
    reti

; ---------------------------------------------------------------------------
; sound_fill_square: a square wave into a block: per duty value the phase
; advances by the step, and bit 15 of the phase chooses SOUND_HIGH (1) or
; SOUND_LOW (0). The step is the frequency x 65536 / 32000 (440 Hz: 901).
;   In:      %r12 = the block, %r13 = duty values (1..), %r14 = phase step,
;            %r15 = phase to start from
;   Out:     %r12 = past the block, %r15 = the phase after it (for the next
;            block of the same note), %r13 = 0
;   Changes: %r0..%r3
;   Stack:   -
; ---------------------------------------------------------------------------
sound_fill_square:
    ld.w    %r1, SOUND_LOW
    ld.w    %r2, SOUND_HIGH
    ld.w    %r3, 0x8000
sound_fill_square_value:
    add     %r15, %r14              ; advance the phase
    ld.w    %r0, %r15
    and     %r0, %r3
    jreq    sound_fill_square_low
    ld.h    [%r12]+, %r2            ; upper half of the period
    jp      sound_fill_square_count
sound_fill_square_low:
    ld.h    [%r12]+, %r1            ; lower half
sound_fill_square_count:
    sub     %r13, 1
    jrne    sound_fill_square_value
    ret

; ---------------------------------------------------------------------------
; sound_fill_value: one duty value throughout a block (SILENCE: silence).
;   In:      %r12 = the block, %r13 = duty values (1..), %r14 = the value
;   Out:     %r12 = past the block, %r13 = 0
;   Changes: -
;   Stack:   -
; ---------------------------------------------------------------------------
sound_fill_value:
    ld.h    [%r12]+, %r14
    sub     %r13, 1
    jrne    sound_fill_value
    ret
