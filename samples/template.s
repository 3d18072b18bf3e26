; ============================================================================
; template.s - a place to start: a box that the D-pad moves, a beep on A
; ============================================================================
; Assemble and run:
;     build/tavik-as samples/template.s -o my.pfi
;     scripts/run my.pfi --frames 300 --screenshot shot.png --scale 4
; The routines called here come from the library in lib/; each file says what
; its routines take in which registers and what they change.

.include "lib/io_registers.inc"
.include "lib/startup.s"        ; machine_setup, int_enable, interrupts_on
.include "lib/timer.s"          ; frame_timer_start, frame_wait, frame_tick
.include "lib/keys.s"           ; keys_read, KEY_*
.include "lib/lcd.s"            ; FB, fb_fill, lcd_send_frame
.include "lib/sound.s"          ; sound_init, sound_fill_square, sound_play
.include "lib/sprite.s"         ; draw_sprite
.include "lib/text.s"           ; draw_text
.include "lib/font.s"

; Our variables in internal RAM (the library's are at 0x0100..0x013F).
.equ BOX_X,     0x0180          ; the box's position, 0..120
.equ BOX_Y,     0x0184          ; 0..80
; The beep: 0.1 s of 880 Hz, 3200 duty values in SRAM behind the frame buffer.
.equ BEEP,      0x101000
.equ BEEP_LEN,  3200

start:
    li      %r0, STACK_TOP          ; the processor starts without a stack
    ld.w    %sp, %r0
    ld.w    %r12, trap_table
    call    machine_setup
    ld.w    %r12, IEN_T16_01        ; the frame tick: timer 0 compare B,
    ld.w    %r13, 0x04              ; level 2
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable
    call    keys_reset
    call    sound_init
    ld.w    %r12, BEEP              ; make the beep once
    ld.w    %r13, BEEP_LEN
    ld.w    %r14, 1802              ; 880 Hz x 65536 / 32000
    ld.w    %r15, 0
    call    sound_fill_square
    ld.w    %r0, BOX_X              ; the box starts in the middle
    ld.w    %r1, 60
    ld.w    [%r0], %r1
    ld.w    %r0, BOX_Y
    ld.w    %r1, 40
    ld.w    [%r0], %r1
    call    frame_timer_start
    call    interrupts_on

main_loop:
    call    frame_wait              ; once per 1/60 s
    call    keys_read               ; %r12 held, %r13 pressed
    ld.w    %r0, %r13
    and     %r0, KEY_A
    jreq    no_beep
    ld.w    %r12, BEEP
    ld.w    %r13, BEEP_LEN
    call    sound_play
    call    keys_read               ; again: sound_play changed %r12, %r13
no_beep:
    ld.w    %r0, BOX_X              ; the D-pad moves the box a pixel a frame
    ld.w    %r1, [%r0]
    ld.w    %r2, %r12
    and     %r2, KEY_RIGHT
    jreq    not_right
    cmp     %r1, 120
    jrge    not_right
    add     %r1, 1
not_right:
    ld.w    %r2, %r12
    and     %r2, KEY_LEFT
    jreq    not_left
    cmp     %r1, 0
    jrle    not_left
    sub     %r1, 1
not_left:
    ld.w    [%r0], %r1
    ld.w    %r0, BOX_Y
    ld.w    %r1, [%r0]
    ld.w    %r2, %r12
    and     %r2, KEY_DOWN
    jreq    not_down
    cmp     %r1, 80
    jrge    not_down
    add     %r1, 1
not_down:
    ld.w    %r2, %r12
    and     %r2, KEY_UP
    jreq    not_up
    cmp     %r1, 0
    jrle    not_up
    sub     %r1, 1
not_up:
    ld.w    [%r0], %r1

    ld.w    %r12, FB                ; the picture: white,
    ld.w    %r13, 0
    call    fb_fill
    ld.w    %r12, hello             ; a line of text,
    ld.w    %r13, 1                 ; from strip 1 (x 8), row 4, black
    ld.w    %r14, 4
    ld.w    %r15, 3
    call    draw_text
    ld.w    %r12, box               ; the box,
    ld.w    %r0, BOX_X
    ld.w    %r13, [%r0]
    ld.w    %r0, BOX_Y
    ld.w    %r14, [%r0]
    ld.w    %r15, 0x0808            ; 8 x 8, no mask: every pixel drawn
    call    draw_sprite
    ld.w    %r12, FB                ; and off to the LCD
    call    lcd_send_frame
    jp      main_loop

; Trap table: the handler of every trap number. Traps 0-15 are the
; processor's, from 16 on the interrupt controller's sources; 30 is 16-bit
; timer 0 compare B (the frame tick). For a source above 31, make it longer.
    .align  4
trap_table:
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  0..3
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  4..7
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ;  8..11
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 12..15
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 16..19
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 20..23
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore      ; 24..27
    .word   trap_ignore, trap_ignore, frame_tick, trap_ignore       ; 28..31

hello:
    .byte   72, 69, 76, 76, 79, 32, 33, 0   ; "HELLO !"

; The box, 8 x 8 in the library's sprite layout (the one `tavik-conv
; picture --layout sprite` writes): per row one byte of the high plane, then
; one of the low plane, leftmost pixel in bit 0. Black edge (both planes 1),
; light grey inside (low plane only).
box:
    .byte   0xFF, 0xFF
    .byte   0x81, 0xFF
    .byte   0x81, 0xFF
    .byte   0x81, 0xFF
    .byte   0x81, 0xFF
    .byte   0x81, 0xFF
    .byte   0x81, 0xFF
    .byte   0xFF, 0xFF
