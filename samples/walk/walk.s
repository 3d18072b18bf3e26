; ============================================================================
; walk.s - the template grown into a game's first steps: a ship drawn from a
; PNG flies where the D-pad sends it and zaps with a sound from a WAV on A
; ============================================================================
; The picture and the sound are converted by tavik-conv, which also writes
; small sources that name them (ship, ship_width, zap, zap_samples, ...).
; samples/CMakeLists.txt does this; by hand, from the project's folder:
;     build/tavik-conv picture samples/walk/ship.png -o ship.bin --layout sprite --mask \
;         --asm ship.s --label ship
;     build/tavik-conv sound samples/walk/zap.wav -o zap.bin --asm zap.s --label zap
;     build/tavik-as samples/walk/walk.s -I . -I samples -o walk.pfi
;     scripts/run walk.pfi --frames 120 --screenshot shot.png --scale 4

.include "lib/io_registers.inc"
.include "lib/startup.s"        ; machine_setup, int_enable, interrupts_on
.include "lib/timer.s"          ; frame_timer_start, frame_wait, frame_tick
.include "lib/keys.s"           ; keys_read, KEY_*
.include "lib/lcd.s"            ; FB, fb_fill, lcd_send_frame
.include "lib/sound.s"          ; sound_init, sound_play, sound_block_done
.include "lib/sprite.s"         ; draw_sprite
.include "lib/text.s"           ; draw_text
.include "lib/font.s"

.equ SHIP_X,    0x0180          ; the ship's position: 0..112, 0..72
.equ SHIP_Y,    0x0184
.equ SPEED,     2               ; pixels a frame

start:
    li      %r0, STACK_TOP
    ld.w    %sp, %r0
    ld.w    %r12, trap_table
    call    machine_setup
    ld.w    %r12, IEN_T16_01        ; the frame tick: timer 0 compare B, level 2
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
    ld.w    %r12, IEN_DMA           ; the sound's block end: DMA channel 1,
    ld.w    %r13, 0x02              ; level 1, to sound_block_done (trap 23),
    ld.w    %r14, PRI_HSD01         ; which starts queued sounds and the
    ld.w    %r15, 0x10              ; pieces of a sound longer than a block
    call    int_enable
    call    keys_reset
    call    sound_init
    ld.w    %r0, SHIP_X
    ld.w    %r1, 56
    ld.w    [%r0], %r1
    ld.w    %r0, SHIP_Y
    ld.w    %r1, 60
    ld.w    [%r0], %r1
    call    frame_timer_start
    call    interrupts_on

main_loop:
    call    frame_wait
    call    keys_read               ; %r12 held, %r13 pressed
    ld.w    %r4, %r12
    and     %r13, KEY_A
    jreq    1f
    li      %r12, zap               ; A: zap (a zap playing starts over)
    li      %r13, zap_samples
    call    sound_play              ; changes %r0..%r3, %r10
1:
    ld.w    %r0, SHIP_X
    ld.w    %r1, [%r0]
    ld.w    %r2, %r4
    and     %r2, KEY_RIGHT
    jreq    1f
    add     %r1, SPEED
1:  ld.w    %r2, %r4
    and     %r2, KEY_LEFT
    jreq    1f
    sub     %r1, SPEED
1:  ld.w    %r12, %r1               ; keep it on the screen
    ld.w    %r13, 128 - 16
    call    clamp
    ld.w    [%r0], %r12
    ld.w    %r0, SHIP_Y
    ld.w    %r1, [%r0]
    ld.w    %r2, %r4
    and     %r2, KEY_DOWN
    jreq    1f
    add     %r1, SPEED
1:  ld.w    %r2, %r4
    and     %r2, KEY_UP
    jreq    1f
    sub     %r1, SPEED
1:  ld.w    %r12, %r1
    ld.w    %r13, 88 - 16
    call    clamp
    ld.w    [%r0], %r12

    ld.w    %r12, FB                ; the picture: light grey sky,
    ld.w    %r13, 1
    call    fb_fill
    ld.w    %r12, title             ; a title,
    ld.w    %r13, 1
    ld.w    %r14, 4
    ld.w    %r15, 3
    call    draw_text
    li      %r12, ship              ; the ship, with its mask,
    ld.w    %r0, SHIP_X
    ld.w    %r13, [%r0]
    ld.w    %r0, SHIP_Y
    ld.w    %r14, [%r0]
    li      %r15, ship_width + 256 * ship_height + 0x10000
    call    draw_sprite
    ld.w    %r12, FB                ; and off to the LCD
    call    lcd_send_frame
    jp      main_loop

; clamp: %r12 = %r12 limited to 0..%r13 (signed). Changes nothing else.
clamp:
    cmp     %r12, 0
    jrge    1f
    ld.w    %r12, 0
1:  cmp     %r12, %r13
    jrle    1f
    ld.w    %r12, %r13
1:  ret

    .align  4
trap_table:
    .rept   23
    .word   trap_ignore             ; traps 0..22
    .endr
    .word   sound_block_done        ; 23: DMA channel 1 end
    .rept   6
    .word   trap_ignore             ; traps 24..29
    .endr
    .word   frame_tick              ; 30: 16-bit timer 0 compare B
    .word   trap_ignore             ; 31

title:
    .asciz  "ZAP !"

; What tavik-conv made of ship.png and zap.wav (found through -I).
.include "ship.s"
.include "zap.s"
