; ============================================================================
; lib/sound.s - PWM sound: sounds of duty values played by DMA channel 1
; ============================================================================
; Needs lib/startup.s.
;
; 16-bit timer 1 drives the speaker with a pulse whose width (the duty value)
; DMA channel 1 takes from memory, one halfword per 1/32000 s. Timer 1's
; compare A register holds the duty value of silence, SILENCE; a duty value
; of SILENCE +- d plays a sample of +- d / SILENCE of full scale. The channel
; starts a block when its enable bit (HS1_EN bit 0) goes from 0 to 1, plays
; HS1_TC_H:HS1_TC_L duty values (24 bits) from HS1_S_ADRH:HS1_S_ADRL, clears
; the enable bit and raises its end interrupt (trap 23).
;
; A sound is any number of duty values. sound_play starts one at once,
; cutting short the one playing; sound_queue names the one to start when the
; one playing ends. A sound of up to SOUND_PIECE duty values is one block of
; the channel; a longer one is played in pieces of SOUND_PIECE, each started
; by the end interrupt of the piece before. SOUND_PIECE is 16777215 (the
; channel's count, 8.7 minutes) unless the program defines it (1..16777215)
; before including this file.
;
; The machine reads a block's duty values when the channel starts it and
; counts their bus cycles to the instruction that starts it: 3 cycles each
; from flash or SRAM at the wait cycles a program starts with, so starting a
; 3 s sound holds the processor for 288000 cycles, most of a frame. Shorter
; pieces spread that out (8192: 24576 cycles every 256 ms), but the machine
; plays a sound from the start of the frame in which it started, up to a
; frame ahead of the processor, so the first piece boundary may leave a gap
; of up to that head start. Music is better played in short blocks, one
; queued behind the other by a refill routine (samples/demo.s).
;
; Trap 23 (DMA channel 1 end) must reach sound_block_done for a queued sound
; to start and for a sound longer than SOUND_PIECE to be played in pieces:
;   - the trap table's entry 23 (the word at offset 92) is sound_block_done;
;   - the source is enabled at a level above 0:
;       ld.w    %r12, IEN_DMA           ; DMA channel 1 end: bit 1
;       ld.w    %r13, 0x02
;       ld.w    %r14, PRI_HSD01         ; level 1, in bits 4-6
;       ld.w    %r15, 0x10
;       call    int_enable
;   - interrupts are on (interrupts_on) while sounds play.
; sound_play looks at the first two (the table through TTBR_H:TTBR_L); where
; either is missing it plays a sound of up to 16777215 duty values as one
; block and refuses a longer one.
;
; Use:
;       call    sound_init
;       ...                             ; trap 23 routed as above
;       call    interrupts_on
;       ...
;       li      %r12, zap               ; halfword duty values
;       li      %r13, zap_samples       ; how many: 1 .. 2^32 - 1
;       call    sound_play
;
; Variables (LIB_RAM); a sound is queued when SND_QUEUED_LEN is not 0.
.equ SND_QUEUED,        LIB_RAM + 0x10  ; the sound to play next
.equ SND_QUEUED_LEN,    LIB_RAM + 0x14  ; its length in duty values, 0: none
.equ SND_REFILL,        LIB_RAM + 0x18  ; called as a sound ends, 0: none
.equ SND_REST,          LIB_RAM + 0x30  ; the playing sound after this piece
.equ SND_REST_LEN,      LIB_RAM + 0x34  ; its length in duty values, 0: none

.equ SILENCE,           750      ; the duty value of silence (24 MHz / 32000)
.equ SOUND_LOW,         600      ; the two halves of sound_fill_square's wave
.equ SOUND_HIGH,        900
.equ SOUND_ONE_BLOCK,   0xFFFFFF ; the longest block: DMA channel 1's count
.ifndef SOUND_PIECE
.equ SOUND_PIECE,       SOUND_ONE_BLOCK ; the longest piece of a sound
.endif

; ---------------------------------------------------------------------------
; sound_init: silence as timer 1's compare A; nothing queued, no refill
; routine, nothing left of a sound. Call it before the other routines here.
;   In: -   Out: -   Changes: %r0, %r1   Stack: -   Interrupt: none
; ---------------------------------------------------------------------------
sound_init:
    ld.w    %r0, T16_CR1A           ; timer 1 compare A: the silent duty value
    ld.w    %r1, SILENCE
    ld.h    [%r0], %r1
    ld.w    %r1, 0
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    [%r0], %r1
    ld.w    %r0, SND_REFILL
    ld.w    [%r0], %r1
    ld.w    %r0, SND_REST_LEN
    ld.w    [%r0], %r1
    ret

; ---------------------------------------------------------------------------
; sound_play: plays a sound now, whole, cutting short the one playing. A
; sound queued with sound_queue stays queued and starts when this one ends.
;   In:      %r12 = the sound: halfword duty values, halfword aligned
;            %r13 = its length in duty values, any (0: nothing plays; the
;                   sound playing is cut short all the same)
;   Out:     %r10 = 0: playing; 1: refused, longer than 16777215 while trap
;            23 does not reach sound_block_done (nothing changed)
;   Changes: %r0..%r3, %r10
;   Stack:   8 bytes
;   Interrupt: trap 23 -> sound_block_done (trap table entry 23; int_enable
;            IEN_DMA, 0x02, PRI_HSD01, 0x10), for a queued sound to follow
;            and a sound longer than SOUND_PIECE to be played in pieces;
;            without it a sound of up to 16777215 is one block.
; Interrupts are held off inside (the PSR is restored). The channel is
; switched off and on again, which makes it start the new sound: the rest of
; the one playing is never read, and an end interrupt of it that has not
; been taken yet is cleared. The machine reads up to 4095 duty values ahead
; into its output queue (128 ms): those of the cut sound already there still
; play first, so the new one is heard up to 128 ms late.
; ---------------------------------------------------------------------------
sound_play:
    ld.w    %r0, %psr
    pushn   %r0                     ; the PSR as it was
    ld.w    %r1, 0x10
    not     %r1, %r1
    and     %r0, %r1
    ld.w    %psr, %r0               ; IE off: sound_block_done waits
    ld.w    %r10, 0
    ld.w    %r1, %r12
    ld.w    %r2, %r13
    cmp     %r2, 0
    jrne    sound_play_length
    li      %r1, sound_quiet        ; nothing: one silent duty value instead
    ld.w    %r2, 1
sound_play_length:
    call    sound_routed            ; %r3: SOUND_PIECE, 0 without trap 23
    cmp     %r3, 0
    jrne    sound_play_start        ; any length, in pieces
    li      %r3, SOUND_ONE_BLOCK
    cmp     %r2, %r3
    jrule   sound_play_start        ; one block holds it
    ld.w    %r10, 1                 ; refused
    jp      sound_play_end
sound_play_start:
    call    sound_start
sound_play_end:
    popn    %r0
    ld.w    %psr, %r0
    ret

; ---------------------------------------------------------------------------
; sound_stop: silences the channel: the sound playing is cut short as
; sound_play cuts it (what the machine has read ahead of it still plays, up
; to 128 ms), the queued sound is dropped and the refill routine forgotten.
;   In: -   Out: -   Changes: %r0..%r3   Stack: 8 bytes
;   Interrupt: none needed. The channel plays one silent duty value instead;
;            routed, sound_block_done takes its end and does nothing more.
; ---------------------------------------------------------------------------
sound_stop:
    ld.w    %r0, %psr
    pushn   %r0
    ld.w    %r1, 0x10
    not     %r1, %r1
    and     %r0, %r1
    ld.w    %psr, %r0               ; IE off
    ld.w    %r1, 0
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    [%r0], %r1
    ld.w    %r0, SND_REFILL
    ld.w    [%r0], %r1
    li      %r1, sound_quiet        ; one silent duty value replaces the sound
    ld.w    %r2, 1
    ld.w    %r3, 1
    call    sound_start
    popn    %r0
    ld.w    %psr, %r0
    ret

; ---------------------------------------------------------------------------
; sound_queue: the sound that sound_block_done starts when the one playing
; ends, all of its pieces (replaces a sound queued before).
;   In:      %r12 = the sound, %r13 = its length, any (0: nothing queued)
;   Out:     -
;   Changes: %r0, %r1
;   Stack:   4 bytes
;   Interrupt: trap 23 -> sound_block_done (trap table entry 23; int_enable
;            IEN_DMA, 0x02, PRI_HSD01, 0x10): nothing else starts a queued
;            sound.
; Call it while a sound plays (from the refill routine, say): a sound queued
; while none plays waits for the next one to end. Interrupts are held off
; inside.
; ---------------------------------------------------------------------------
sound_queue:
    ld.w    %r0, %psr
    pushn   %r0
    ld.w    %r1, 0x10
    not     %r1, %r1
    and     %r0, %r1
    ld.w    %psr, %r0               ; IE off: address and length go together
    ld.w    %r0, SND_QUEUED
    ld.w    [%r0], %r12
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    [%r0], %r13
    popn    %r0
    ld.w    %psr, %r0
    ret

; ---------------------------------------------------------------------------
; sound_set_refill: the routine sound_block_done calls after a sound ends.
;   In:      %r12 = its address, 0: none
;   Changes: %r0   Stack: -
;   Interrupt: trap 23 -> sound_block_done (trap table entry 23; int_enable
;            IEN_DMA, 0x02, PRI_HSD01, 0x10): nothing else calls it.
; The refill routine runs inside the interrupt handler with the queue empty
; (the queued sound, if there was one, has just started); it may change
; %r0..%r15 and queue the next sound with sound_queue. It is not called
; between the pieces of a long sound.
; ---------------------------------------------------------------------------
sound_set_refill:
    ld.w    %r0, SND_REFILL
    ld.w    [%r0], %r12
    ret

; ---------------------------------------------------------------------------
; sound_block_done: the handler of trap 23 (DMA channel 1 end): the word at
; offset 92 of the trap table, its source enabled with int_enable IEN_DMA,
; 0x02, PRI_HSD01, 0x10 (level 1), and interrupts on. Clears the flag;
; starts the next piece of the sound playing if there is one; else starts
; the queued sound if there is one and then calls the refill routine if
; there is one. Keeps every register: 64 bytes of stack besides what the
; processor pushes, plus 4 for its call and the refill routine's stack.
; ---------------------------------------------------------------------------
sound_block_done:
    pushn   %r15                    ; saves %r0..%r15
    ld.w    %r0, ISR_DMA            ; acknowledge: clear the DMA 1 flag
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    ld.w    %r0, SND_REST_LEN
    ld.w    %r2, [%r0]
    cmp     %r2, 0
    jreq    sound_block_done_queue
    ld.w    %r0, SND_REST           ; the sound goes on: its next piece
    ld.w    %r1, [%r0]
    ld.w    %r3, SOUND_PIECE
    call    sound_start
    jp      sound_block_done_end
sound_block_done_queue:
    ld.w    %r0, SND_QUEUED_LEN
    ld.w    %r2, [%r0]
    cmp     %r2, 0
    jreq    sound_block_done_refill
    ld.w    %r1, 0
    ld.w    [%r0], %r1              ; taken off the queue
    ld.w    %r0, SND_QUEUED
    ld.w    %r1, [%r0]
    ld.w    %r3, SOUND_PIECE
    call    sound_start
sound_block_done_refill:
    ld.w    %r0, SND_REFILL
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jreq    sound_block_done_end
    call    %r0
sound_block_done_end:
    popn    %r15
    reti

; sound_routed: %r3 = SOUND_PIECE when trap 23 reaches sound_block_done (its
; source enabled at a level above 0, the trap table's entry 23 the handler),
; else 0. Changes %r0.
sound_routed:
    ld.w    %r3, 0
    ld.w    %r0, IEN_DMA
    ld.ub   %r0, [%r0]
    and     %r0, 0x02               ; DMA channel 1 end enabled
    jreq    sound_routed_end
    ld.w    %r0, PRI_HSD01
    ld.ub   %r0, [%r0]
    and     %r0, 0x70               ; at a level above 0
    jreq    sound_routed_end
    ld.w    %r0, TTBR_H             ; the trap table
    ld.uh   %r0, [%r0]
    sll     %r0, 8
    sll     %r0, 8
    ld.w    %r3, TTBR_L
    ld.uh   %r3, [%r3]
    or      %r0, %r3
    ld.w    %r0, [%r0+4*23]         ; its entry 23
    li      %r3, sound_block_done
    cmp     %r0, %r3
    ld.w    %r3, 0
    jrne    sound_routed_end
    li      %r3, SOUND_PIECE
sound_routed_end:
    ret

; sound_start: starts DMA channel 1 on the first piece of a sound and keeps
; the rest in SND_REST / SND_REST_LEN. In: %r1 = the sound, %r2 = its length
; (1..), %r3 = the longest piece. Changes %r0..%r3. With interrupts off or
; inside the handler: the channel is switched off and on again (the enable
; bit's rise starts a block), and the flag of an end not yet taken is
; cleared, so that it does not end the new piece early.
sound_start:
    cmp     %r2, %r3
    jrugt   sound_start_split
    ld.w    %r3, %r2                ; the whole sound is the piece
sound_start_split:
    sub     %r2, %r3                ; what is left after the piece
    ld.w    %r0, SND_REST_LEN
    ld.w    [%r0], %r2
    ld.w    %r2, %r3
    add     %r2, %r2                ; two bytes a duty value
    add     %r2, %r1
    ld.w    %r0, SND_REST
    ld.w    [%r0], %r2
    ld.w    %r0, HS1_TC_L
    ld.w    %r2, 0
    ld.h    [%r0+HS1_EN-HS1_TC_L], %r2     ; off
    ld.h    [%r0], %r3                      ; count bits 0-15
    srl     %r3, 8
    srl     %r3, 8
    ld.h    [%r0+HS1_TC_H-HS1_TC_L], %r3   ; count bits 16-23
    ld.h    [%r0+HS1_S_ADRL-HS1_TC_L], %r1 ; source bits 0-15
    srl     %r1, 8
    srl     %r1, 8
    ld.h    [%r0+HS1_S_ADRH-HS1_TC_L], %r1 ; source bits 16-27
    ld.w    %r2, 1
    ld.h    [%r0+HS1_EN-HS1_TC_L], %r2     ; on: the piece plays
    ld.w    %r0, ISR_DMA
    ld.w    %r2, 0x02
    ld.b    [%r0], %r2              ; an end not taken yet is the old block's
    ret

    .align  2
sound_quiet:
    .half   SILENCE                 ; one silent duty value: sound_stop, and
                                    ; sound_play with a length of 0

; ---------------------------------------------------------------------------
; sound_fill_square: a square wave into a block: per duty value the phase
; advances by the step, and bit 15 of the phase chooses SOUND_HIGH (1) or
; SOUND_LOW (0). The step is the frequency x 65536 / 32000 (440 Hz: 901).
;   In:      %r12 = the block, %r13 = duty values (0: none), %r14 = phase
;            step, %r15 = phase to start from
;   Out:     %r12 = past the block, %r15 = the phase after it (for the next
;            block of the same note), %r13 = 0
;   Changes: %r0..%r3
;   Stack:   -   Interrupt: none
; ---------------------------------------------------------------------------
sound_fill_square:
    cmp     %r13, 0
    jreq    sound_fill_square_end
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
sound_fill_square_end:
    ret

; ---------------------------------------------------------------------------
; sound_fill_value: one duty value throughout a block (SILENCE: silence).
;   In:      %r12 = the block, %r13 = duty values (0: none), %r14 = the value
;   Out:     %r12 = past the block, %r13 = 0
;   Changes: -
;   Stack:   -   Interrupt: none
; ---------------------------------------------------------------------------
sound_fill_value:
    cmp     %r13, 0
    jreq    sound_fill_value_end
sound_fill_value_next:
    ld.h    [%r12]+, %r14
    sub     %r13, 1
    jrne    sound_fill_value_next
sound_fill_value_end:
    ret
