; ============================================================================
; samples/c/raid/stream.s - Raid's sound stream, the assembly half
; ============================================================================
; raid.c mixes its tune and sound effects into blocks of STREAM_LEN duty
; values. DMA channel 1 plays them one after the other through the routine
; library's queue (lib/sound.s, which tavik.h's library brings in): each
; block's end interrupt (trap 23, sound_block_done) starts the block queued
; behind it and calls stream_refill, which asks raid.c for the next block
; made (stream_next_block) and queues it. When raid.c has none, the channel
; stops after the block playing and raid.c starts it again (stream_start).
;
; tavik_sound_play, tavik_sound_stop and tavik_beep must not be used with the
; stream: they take the refill routine over.
;
; C: void stream_init(void);
;    void stream_start(const uint16_t* first, const uint16_t* second);
;    const uint16_t* stream_next_block(unsigned playing);   (in raid.c)

.equ STREAM_LEN,        256     ; duty values a block (8 ms); raid.c agrees

; stream_init: stream_refill becomes the library's refill routine. Call it
; after tavik_init (whose sound_init forgets any refill routine).
stream_init:
    li      %r12, stream_refill
    jp      sound_set_refill

; stream_refill: inside trap 23 as a block ends, the library's queue empty
; and the block queued before it now playing (the channel on), or nothing
; playing (off). stream_next_block(playing) gives the next block, or NULL;
; it is C, so ALR and AHR (the multiplier's and the division's) are kept
; around it for the interrupted code. sound_block_done keeps the rest.
stream_refill:
    ld.w    %r0, %alr
    ld.w    %r1, %ahr
    pushn   %r1
    ld.w    %r12, HS1_EN
    ld.uh   %r12, [%r12]
    and     %r12, 1
    call    stream_next_block
    cmp     %r12, 0
    jreq    1f
    li      %r13, STREAM_LEN
    call    sound_queue
1:  popn    %r1
    ld.w    %alr, %r0
    ld.w    %ahr, %r1
    ret

; stream_start(r12 first, r13 second or NULL): the channel on the first
; block now, the second queued behind it. Called with interrupts off.
stream_start:
    ld.w    %r4, %r13
    li      %r13, STREAM_LEN
    call    sound_play              ; changes %r0..%r3, %r10
    cmp     %r4, 0
    jreq    1f
    ld.w    %r12, %r4
    li      %r13, STREAM_LEN
    call    sound_queue
1:  ret
