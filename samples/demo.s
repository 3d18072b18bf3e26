; ============================================================================
; demo.s - the bundled demo: a tour of the handheld in one small program
; ============================================================================
;
; What it shows
;   - a title in the library's bitmap font; the picture uses all four greys;
;   - a 16 x 16 sprite that the D-pad moves; A shows it inverted, START puts
;     it back in the middle; B switches the background pattern;
;   - a boot counter kept in flash: every start adds one (sector erase plus
;     word program through the flash chip's command sequences);
;   - the time of day from the clock timer, as HH:MM:SS;
;   - a melody played from blocks of PWM duty values by DMA channel 1, one
;     block after the other, chained by the block-end interrupt; SELECT mutes;
;   - frame pacing: a 60 Hz timer interrupt wakes the processor from `halt`.
;
; Screen (128 x 88, four greys)
;   y  3..16   "TAVIK", twice the font size, black
;   y 20..26   "P/ECE DEMO", dark grey
;   y 27..64   the play field with the sprite (it can go anywhere)
;   y 65       a black line
;   y 66..87   status bar, dark grey: "BOOT n" (y 69) and "TIME HH:MM:SS" (y 78)
;
; How the program is laid out
;   start          set-up: stack, trap table, interrupts, sound, boot
;                  counter, sprite, frame timer; then the main loop
;   main_loop      once per timer tick: read the keys and draw a frame
;   apply_keys     what the keys do
;   draw_*         drawing into the frame buffer in SRAM
;   melody_*       the PWM melody: filling the blocks that lib/sound.s plays
;   boot_counter   the count in flash, through lib/flash.s
;   data           trap table, texts, sprite, melody
; The machine itself is driven by the routine library in lib/ (see each
; file's comments and docs/assembly.md): set-up and interrupts, frame pacing, keys,
; the frame buffer and the LCD, sound blocks, text, sprites, flash writing.
;
; Conventions
;   Subroutines take their arguments in %r12..%r15 and say which registers
;   they change (the library's routines too); nothing here keeps a value in a
;   register across a call.
;   Interrupt handlers save every register they touch with pushn/popn; the
;   processor itself saves the PSR and the return address on the stack when
;   it enters a handler. Values that must survive between frames live in
;   internal RAM (see the memory map below).
;
; Processor rules kept here: no loads, stores or branches in a delay slot (the
; program uses no delayed branches at all), no `ext` in front of instructions
; that do not take one (the assembler adds the prefixes for wide immediates and
; offsets by itself), and every halfword and word access is aligned.

; The IO registers by name (TXD3, HS0_EN, T16_CR0B, ...): the machine's own
; register table, with each register's long name.
.include "lib/io_registers.inc"
; The routine library. The reset vector points at `start`, wherever it is.
.include "lib/startup.s"
.include "lib/timer.s"
.include "lib/keys.s"
.include "lib/lcd.s"
.include "lib/sound.s"
.include "lib/text.s"
.include "lib/sprite.s"
.include "lib/flash.s"
.include "lib/font.s"

; ---------------------------------------------------------------------------
; Memory map used by the program
; ---------------------------------------------------------------------------
; Internal RAM (8 KB at 0x0000, no wait cycles): the library's variables
; (LIB_RAM, 0x0100..0x013F) and flash writer (FLASH_WRITER_RAM, 0x1000), the
; stack (down from STACK_TOP, 0x2000), and ours: variables, the sprite, sound
; buffers.
.equ FRAME_COUNT,       0x0180  ; frames drawn (moves the striped background)
.equ SPRITE_X,          0x0184  ; sprite position, 0..112
.equ SPRITE_Y,          0x0188  ; 0..72
.equ INVERT,            0x018C  ; 1: the sprite is drawn inverted
.equ PATTERN,           0x0190  ; background: 0 white, 1 checks, 2 stripes
.equ BOOT_COUNT,        0x0194  ; this start's number, from flash
.equ MUTE,              0x0198  ; 1: the melody plays silence
.equ SND_NEXT,          0x019C  ; sound buffer to fill next
.equ SND_NOTE,          0x01A0  ; current entry of the melody table
.equ SND_LEFT,          0x01A4  ; blocks the current note still lasts
.equ SND_STEP,          0x01A8  ; phase step of the current note (0: rest)
.equ SND_PHASE,         0x01AC  ; square-wave phase, bit 15 = high half
.equ NUMBER_TEXT,       0x01C0  ; digits of the boot count, 0-terminated
.equ TIME_TEXT,         0x01D0  ; "HH:MM:SS", 0-terminated
.equ SPRITE_DATA,       0x0200  ; the sprite in the library's layout: 16 rows
.equ SPRITE_INVERTED,   0x0260  ;   of 2 mask, 2 high plane, 2 low plane bytes;
                                ;   the same inverted
.equ TEMPLATE,          0x0300  ; one background strip, 176 bytes
.equ SND_BUF_A,         0x0800  ; two sound buffers of BLOCK halfwords
.equ SND_BUF_B,         0x0A80

; External SRAM at 0x100000: the frame buffer FB (lib/lcd.s): 16 strips of 8
; pixels by 88 rows, two bytes per row (high plane, low plane), bit 0 the
; leftmost pixel; grey level = 2 x high + low (0 white .. 3 black).

; Flash at 0xC00000 (512 KB in this image, 4 KB sectors). The boot counter
; has the last sector to itself, far above the program.
.equ COUNTER,           0xC7F000

; Sound: 32000 duty values per second; BLOCK of them (10 ms) per DMA block.
.equ BLOCK,             320

; Sprite start position (the middle of the play field)
.equ HOME_X,            56
.equ HOME_Y,            36

; ---------------------------------------------------------------------------
; Start-up
; ---------------------------------------------------------------------------
start:
    ; The processor starts with no stack: point SP at the top of internal RAM.
    li      %r0, STACK_TOP
    ld.w    %sp, %r0
    ; Our trap table in flash; writing 1 to an interrupt flag clears it.
    ld.w    %r12, trap_table
    call    machine_setup
    ; DMA channel 1 end (the sound blocks): level 1; 16-bit timer 0 compare B
    ; (the frame tick): level 2.
    ld.w    %r12, IEN_DMA
    ld.w    %r13, 0x02
    ld.w    %r14, PRI_HSD01
    ld.w    %r15, 0x10
    call    int_enable
    ld.w    %r12, IEN_T16_01
    ld.w    %r13, 0x04
    ld.w    %r14, PRI_T16_01
    ld.w    %r15, 0x02
    call    int_enable

    ; Internal RAM keeps its contents across a reset: set every variable.
    ld.w    %r0, 0
    ld.w    %r1, FRAME_COUNT
    ld.w    [%r1], %r0
    ld.w    %r1, INVERT
    ld.w    [%r1], %r0
    ld.w    %r1, PATTERN
    ld.w    [%r1], %r0
    ld.w    %r1, MUTE
    ld.w    [%r1], %r0
    ld.w    %r1, SND_LEFT
    ld.w    [%r1], %r0
    ld.w    %r1, SPRITE_X
    ld.w    %r0, HOME_X
    ld.w    [%r1], %r0
    ld.w    %r1, SPRITE_Y
    ld.w    %r0, HOME_Y
    ld.w    [%r1], %r0
    call    keys_reset

    ; Sound first, so that the melody starts right away.
    call    melody_start

    call    boot_counter
    call    build_sprite

    ; Show the first picture at once, then let the frame timer pace the rest.
    call    draw_frame
    call    frame_timer_start
    call    interrupts_on

; ---------------------------------------------------------------------------
; Main loop: sleep until the timer ticks, then read the keys and draw a frame
; ---------------------------------------------------------------------------
main_loop:
    call    frame_wait
    call    apply_keys
    call    draw_frame
    ld.w    %r0, FRAME_COUNT
    ld.w    %r1, [%r0]
    add     %r1, 1
    ld.w    [%r0], %r1
    jp      main_loop

; ---------------------------------------------------------------------------
; Keys
; ---------------------------------------------------------------------------

; Reads the keys and applies them: held direction keys move the sprite by one
; pixel per frame; a press of A, B, START or SELECT acts once.
; Uses %r0..%r4, %r12, %r13.
apply_keys:
    call    keys_read
    ld.w    %r1, %r12               ; %r1: keys held now
    ld.w    %r2, %r13               ; %r2: keys pressed since the last frame

    ; Horizontal movement, kept within 0..112.
    ld.w    %r0, SPRITE_X
    ld.w    %r3, [%r0]
    ld.w    %r4, %r1
    and     %r4, KEY_RIGHT
    jreq    ak_not_right
    cmp     %r3, 112
    jrge    ak_not_right
    add     %r3, 1
ak_not_right:
    ld.w    %r4, %r1
    and     %r4, KEY_LEFT
    jreq    ak_not_left
    cmp     %r3, 0
    jrle    ak_not_left
    sub     %r3, 1
ak_not_left:
    ld.w    [%r0], %r3

    ; Vertical movement, kept within 0..72.
    ld.w    %r0, SPRITE_Y
    ld.w    %r3, [%r0]
    ld.w    %r4, %r1
    and     %r4, KEY_DOWN
    jreq    ak_not_down
    cmp     %r3, 72
    jrge    ak_not_down
    add     %r3, 1
ak_not_down:
    ld.w    %r4, %r1
    and     %r4, KEY_UP
    jreq    ak_not_up
    cmp     %r3, 0
    jrle    ak_not_up
    sub     %r3, 1
ak_not_up:
    ld.w    [%r0], %r3

    ; A: invert the sprite (or back).
    ld.w    %r4, %r2
    and     %r4, KEY_A
    jreq    ak_not_a
    ld.w    %r0, INVERT
    ld.w    %r3, [%r0]
    xor     %r3, 1
    ld.w    [%r0], %r3
ak_not_a:
    ; B: next background pattern (0, 1, 2, 0, ...).
    ld.w    %r4, %r2
    and     %r4, KEY_B
    jreq    ak_not_b
    ld.w    %r0, PATTERN
    ld.w    %r3, [%r0]
    add     %r3, 1
    cmp     %r3, 3
    jrne    ak_pattern
    ld.w    %r3, 0
ak_pattern:
    ld.w    [%r0], %r3
ak_not_b:
    ; START: the sprite goes home.
    ld.w    %r4, %r2
    and     %r4, KEY_START
    jreq    ak_not_start
    ld.w    %r0, SPRITE_X
    ld.w    %r3, HOME_X
    ld.w    [%r0], %r3
    ld.w    %r0, SPRITE_Y
    ld.w    %r3, HOME_Y
    ld.w    [%r0], %r3
ak_not_start:
    ; SELECT: sound off (or on again). The next block filled is silent.
    ld.w    %r4, %r2
    and     %r4, KEY_SELECT
    jreq    ak_done
    ld.w    %r0, MUTE
    ld.w    %r3, [%r0]
    xor     %r3, 1
    ld.w    [%r0], %r3
ak_done:
    ret

; ---------------------------------------------------------------------------
; Drawing into the frame buffer
; ---------------------------------------------------------------------------

; One whole picture: background, texts, sprite, then off to the LCD.
draw_frame:
    call    draw_background
    call    draw_titles
    call    draw_status
    call    draw_player
    ld.w    %r12, FB
    call    lcd_send_frame
    ret

; Builds one 88-row strip of background in TEMPLATE (the pattern depends on
; the row only) and copies it into all 16 strips of the frame buffer.
; Uses %r0..%r7, %r12, %r13.
draw_background:
    ld.w    %r0, PATTERN
    ld.w    %r12, [%r0]
    ld.w    %r0, FRAME_COUNT
    ld.w    %r13, [%r0]
    ld.w    %r1, TEMPLATE
    ld.w    %r2, 0                  ; row y
bg_row:
    ld.w    %r6, 0                  ; high plane byte of the row
    ld.w    %r7, 0                  ; low plane byte
    cmp     %r2, 65
    jrlt    bg_field
    jreq    bg_line
    ld.w    %r6, 0xFF               ; rows 66..87: status bar, dark grey (2)
    jp      bg_store
bg_line:
    ld.w    %r6, 0xFF               ; row 65: black line (3)
    ld.w    %r7, 0xFF
    jp      bg_store
bg_field:
    cmp     %r12, 1
    jrne    bg_not_checks
    ld.w    %r7, 0x55               ; checks of light grey (1) and white
    ld.w    %r3, %r2
    and     %r3, 1
    jreq    bg_store
    ld.w    %r7, 0xAA
    jp      bg_store
bg_not_checks:
    cmp     %r12, 2
    jrne    bg_store                ; pattern 0: white
    ld.w    %r7, 0x03030303         ; light grey stripes: two pixels in eight,
    ld.w    %r3, %r2                ; rotated by row + frame: diagonal, and
    add     %r3, %r13               ; moving a pixel per frame
    and     %r3, 7
    rl      %r7, %r3
bg_store:
    ld.b    [%r1]+, %r6
    ld.b    [%r1]+, %r7
    add     %r2, 1
    cmp     %r2, 88
    jrne    bg_row

    ld.w    %r0, FB
    ld.w    %r3, 16                 ; strips
bg_strip:
    ld.w    %r1, TEMPLATE
    ld.w    %r2, 44                 ; words per strip (176 bytes)
bg_word:
    ld.w    %r4, [%r1]+
    ld.w    [%r0]+, %r4
    sub     %r2, 1
    jrne    bg_word
    sub     %r3, 1
    jrne    bg_strip
    ret


; The two title lines.
draw_titles:
    ld.w    %r12, text_title        ; "TAVIK", black, twice the size
    ld.w    %r13, 3
    ld.w    %r14, 3
    ld.w    %r15, 3
    call    draw_big_text
    ld.w    %r12, text_subtitle     ; "P/ECE DEMO", dark grey
    ld.w    %r13, 3
    ld.w    %r14, 20
    ld.w    %r15, 2
    call    draw_text
    ret

; The status bar: boot count and time of day, white on dark grey.
draw_status:
    ld.w    %r12, text_boot
    ld.w    %r13, 1
    ld.w    %r14, 69
    ld.w    %r15, 0
    call    draw_text
    ld.w    %r12, NUMBER_TEXT + 5
    ld.w    %r0, BOOT_COUNT
    ld.w    %r13, [%r0]
    call    text_decimal            ; %r12 = first digit
    ld.w    %r13, 6
    ld.w    %r14, 69
    ld.w    %r15, 0
    call    draw_text

    ld.w    %r12, text_time
    ld.w    %r13, 1
    ld.w    %r14, 78
    ld.w    %r15, 0
    call    draw_text
    ; Clock timer: CT_HOUR, CT_MIN and CT_SEC, kept by the chip from power-on
    ; (here: from the host's clock).
    ld.w    %r12, TIME_TEXT
    ld.w    %r0, CT_HOUR
    ld.ub   %r13, [%r0]
    call    text_two_digits
    add     %r12, 1                 ; past the ':'
    ld.w    %r0, CT_MIN
    ld.ub   %r13, [%r0]
    call    text_two_digits
    add     %r12, 1
    ld.w    %r0, CT_SEC
    ld.ub   %r13, [%r0]
    call    text_two_digits
    ld.w    %r0, TIME_TEXT
    ld.w    %r1, 58                 ; ':'
    ld.b    [%r0+2], %r1
    ld.b    [%r0+5], %r1
    ld.w    %r1, 0
    ld.b    [%r0+8], %r1
    ld.w    %r12, TIME_TEXT
    ld.w    %r13, 6
    ld.w    %r14, 78
    ld.w    %r15, 0
    call    draw_text
    ret

; The sprite at (SPRITE_X, SPRITE_Y), over whatever is there; inverted while
; INVERT is 1. Uses %r0..%r15.
draw_player:
    ld.w    %r12, SPRITE_DATA
    ld.w    %r0, INVERT
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jreq    dp_draw
    ld.w    %r12, SPRITE_INVERTED
dp_draw:
    ld.w    %r0, SPRITE_X
    ld.w    %r13, [%r0]
    ld.w    %r0, SPRITE_Y
    ld.w    %r14, [%r0]
    li      %r15, 0x11010           ; width 16 + height 16 x 256, with a mask
    call    draw_sprite
    ret

; Converts the sprite's pixel table (one byte per pixel, below) into the
; library's sprite layout with a mask (lib/sprite.s): SPRITE_DATA, per row
; two mask bytes (a 1 where the sprite covers the background), then two
; bytes of the high plane and two of the low plane, leftmost pixel in bit 0
; of the first byte; SPRITE_INVERTED, the same with both planes flipped
; inside the mask (grey level 3 - level). Done once at start-up.
; Uses %r0..%r5, %r7..%r10.
build_sprite:
    ld.w    %r0, sprite_pixels
    ld.w    %r1, SPRITE_DATA
    ld.w    %r10, SPRITE_INVERTED
    ld.w    %r2, 16                 ; rows
bs_row:
    ld.w    %r3, 0                  ; mask
    ld.w    %r4, 0                  ; high plane
    ld.w    %r5, 0                  ; low plane
    ld.w    %r7, 16                 ; pixels, leftmost first into bit 15
bs_pixel:
    sll     %r3, 1
    sll     %r4, 1
    sll     %r5, 1
    ld.ub   %r8, [%r0]+
    cmp     %r8, __
    jreq    bs_next                 ; transparent
    or      %r3, 1
    ld.w    %r9, %r8
    srl     %r9, 1
    or      %r4, %r9                ; bit 1 of the level
    and     %r8, 1
    or      %r5, %r8                ; bit 0
bs_next:
    sub     %r7, 1
    jrne    bs_pixel
    mirror  %r3, %r3                ; each byte's bits reversed: the leftmost
    mirror  %r4, %r4                ; pixel (bit 15) into bit 8, bit 0 of the
    mirror  %r5, %r5                ; first byte
    ; The row: mask, high plane, low plane, first byte first.
    ld.w    %r9, %r3
    srl     %r9, 8
    ld.b    [%r1]+, %r9
    ld.b    [%r1]+, %r3
    ld.w    %r9, %r4
    srl     %r9, 8
    ld.b    [%r1]+, %r9
    ld.b    [%r1]+, %r4
    ld.w    %r9, %r5
    srl     %r9, 8
    ld.b    [%r1]+, %r9
    ld.b    [%r1]+, %r5
    xor     %r4, %r3                ; and inverted
    xor     %r5, %r3
    ld.w    %r9, %r3
    srl     %r9, 8
    ld.b    [%r10]+, %r9
    ld.b    [%r10]+, %r3
    ld.w    %r9, %r4
    srl     %r9, 8
    ld.b    [%r10]+, %r9
    ld.b    [%r10]+, %r4
    ld.w    %r9, %r5
    srl     %r9, 8
    ld.b    [%r10]+, %r9
    ld.b    [%r10]+, %r5
    sub     %r2, 1
    jrne    bs_row
    ret

; ---------------------------------------------------------------------------
; The melody
; ---------------------------------------------------------------------------
; Two buffers alternate: lib/sound.s plays one while melody_refill, called by
; its block-end handler, fills the other and queues it.

; Starts the melody. Uses %r0..%r7, %r12..%r15.
melody_start:
    call    sound_init
    ld.w    %r0, SND_NOTE           ; before the first note, so that the first
    ld.w    %r1, tune - 4           ; block moves to it
    ld.w    [%r0], %r1
    ld.w    %r0, SND_NEXT
    ld.w    %r1, SND_BUF_A
    ld.w    [%r0], %r1
    call    melody_fill             ; buffer A
    ld.w    %r12, SND_BUF_A         ; A plays
    ld.w    %r13, BLOCK
    call    sound_play
    ld.w    %r0, SND_NEXT
    ld.w    %r1, SND_BUF_B
    ld.w    [%r0], %r1
    call    melody_refill           ; B waits for A's end
    ld.w    %r12, melody_refill     ; and so on
    call    sound_set_refill
    ret

; Fills the buffer SND_NEXT, queues it behind the block playing, and makes
; the other buffer SND_NEXT. Uses %r0..%r7, %r12..%r15.
melody_refill:
    call    melody_fill
    ld.w    %r0, SND_NEXT
    ld.w    %r12, [%r0]
    ld.w    %r13, BLOCK
    call    sound_queue
    ld.w    %r1, SND_BUF_A + SND_BUF_B
    sub     %r1, %r12               ; the other buffer
    ld.w    %r0, SND_NEXT
    ld.w    [%r0], %r1
    ret

; Fills the buffer SND_NEXT with the next 10 ms of the melody. A note's last
; block stays silent, so that repeated notes are heard apart.
; Uses %r0..%r4, %r12..%r15.
melody_fill:
    ld.w    %r0, SND_LEFT
    ld.w    %r1, [%r0]
    cmp     %r1, 0
    jrne    mf_note
    ld.w    %r2, SND_NOTE           ; the note is over: take the next entry
    ld.w    %r3, [%r2]
    add     %r3, 4
    ld.uh   %r1, [%r3+2]            ; its length in blocks
    cmp     %r1, 0
    jrne    mf_new
    ld.w    %r3, tune               ; end of the table: from the top again
    ld.uh   %r1, [%r3+2]
mf_new:
    ld.w    [%r2], %r3
    ld.uh   %r4, [%r3]              ; its phase step
    ld.w    %r2, SND_STEP
    ld.w    [%r2], %r4
    ld.w    %r2, SND_PHASE          ; every note starts its wave afresh
    ld.w    %r4, 0
    ld.w    [%r2], %r4
mf_note:
    sub     %r1, 1
    ld.w    [%r0], %r1              ; blocks left after this one
    ld.w    %r0, SND_NEXT
    ld.w    %r12, [%r0]             ; the buffer
    ld.w    %r13, BLOCK
    cmp     %r1, 0
    jreq    mf_silence              ; the note's last block
    ld.w    %r0, MUTE
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jrne    mf_silence
    ld.w    %r0, SND_STEP
    ld.w    %r14, [%r0]
    cmp     %r14, 0
    jreq    mf_silence              ; a rest
    ld.w    %r4, SND_PHASE
    ld.w    %r15, [%r4]
    call    sound_fill_square
    ld.w    [%r4], %r15
    ret
mf_silence:
    ld.w    %r14, SILENCE
    call    sound_fill_value
    ret

; ---------------------------------------------------------------------------
; The boot counter in flash
; ---------------------------------------------------------------------------

; Reads the counter's halfword (erased flash reads 0xFFFF: no start counted
; yet), adds one, keeps the result in BOOT_COUNT and writes it back to flash:
; the sector is erased, then the halfword programmed (lib/flash.s runs the
; chip's command sequences from internal RAM).
; Uses %r0..%r6, %r10, %r12..%r14.
boot_counter:
    ld.w    %r0, COUNTER
    ld.uh   %r13, [%r0]
    ld.w    %r1, 0xFFFF
    cmp     %r13, %r1
    jrne    bc_counted
    ld.w    %r13, 0
bc_counted:
    add     %r13, 1
    and     %r13, %r1               ; 65535 starts read back as none: count on from 1
    ld.w    %r0, BOOT_COUNT
    ld.w    [%r0], %r13
    ld.w    %r12, COUNTER
    call    flash_erase_sector
    cmp     %r10, 0
    jrne    bc_done                 ; not erased: leave it alone
    ld.w    %r12, COUNTER
    ld.w    %r13, BOOT_COUNT        ; its low halfword
    ld.w    %r14, 2
    call    flash_write
bc_done:
    ret

; ---------------------------------------------------------------------------
; Data
; ---------------------------------------------------------------------------

; Trap table: the handler address of every trap number, 4 bytes each.
; 0 brk, 4 division by zero, 7 watchdog, 12-15 int; from 16 on the interrupt
; controller's sources: 23 = DMA channel 1 end, 30 = 16-bit timer 0 compare B.
    .align  4
trap_table:
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ;  0..3
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ;  4..7
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ;  8..11
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 12..15
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 16..19
    .word   trap_ignore, trap_ignore, trap_ignore, sound_block_done     ; 20..23
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 24..27
    .word   trap_ignore, trap_ignore, frame_tick, trap_ignore           ; 28..31
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 32..35
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 36..39
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 40..43
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 44..47
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 48..51
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 52..55
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 56..59
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 60..63
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 64..67
    .word   trap_ignore, trap_ignore, trap_ignore, trap_ignore          ; 68..71

; Melody: entries of (phase step, length in 10 ms blocks); a length of 0 ends
; the table. The phase step is the note's frequency x 65536 / 32000.
.equ C5, 1072       ; 523.25 Hz
.equ D5, 1203       ; 587.33 Hz
.equ E5, 1350       ; 659.26 Hz
.equ F5, 1430       ; 698.46 Hz
.equ G5, 1606       ; 783.99 Hz
    .align  2
tune:
    .half   E5, 20,  E5, 20,  F5, 20,  G5, 20
    .half   G5, 20,  F5, 20,  E5, 20,  D5, 20
    .half   C5, 20,  C5, 20,  D5, 20,  E5, 20
    .half   E5, 30,  D5, 10,  D5, 40
    .half   E5, 20,  E5, 20,  F5, 20,  G5, 20
    .half   G5, 20,  F5, 20,  E5, 20,  D5, 20
    .half   C5, 20,  C5, 20,  D5, 20,  E5, 20
    .half   D5, 30,  C5, 10,  C5, 40
    .half   0, 0

; Texts, in ASCII codes.
text_title:
    .byte   84, 65, 86, 73, 75, 0                       ; "TAVIK"
text_subtitle:
    .byte   80, 47, 69, 67, 69, 32, 68, 69, 77, 79, 0   ; "P/ECE DEMO"
text_boot:
    .byte   66, 79, 79, 84, 0                           ; "BOOT"
text_time:
    .byte   84, 73, 77, 69, 0                           ; "TIME"

; The sprite, one byte per pixel: grey level 0 (white) to 3 (black), or __
; where the background shows through.
.equ __, 4
sprite_pixels:
    .byte   __,__,__,__,__, 3, 3, 3, 3, 3, 3,__,__,__,__,__
    .byte   __,__,__, 3, 3, 1, 1, 1, 1, 1, 1, 3, 3,__,__,__
    .byte   __,__, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3,__,__
    .byte   __, 3, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3,__
    .byte   __, 3, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3,__
    .byte    3, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 1, 2, 3
    .byte    3, 1, 1, 1, 1, 3, 0, 1, 1, 3, 0, 1, 1, 1, 2, 3
    .byte    3, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 1, 2, 3
    .byte    3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3
    .byte    3, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 3, 1, 1, 2, 3
    .byte    3, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 1, 1, 2, 2, 3
    .byte   __, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3,__
    .byte   __, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3,__
    .byte   __,__, 3, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 3,__,__
    .byte   __,__,__, 3, 3, 2, 2, 2, 2, 2, 2, 3, 3,__,__,__
    .byte   __,__,__,__,__, 3, 3, 3, 3, 3, 3,__,__,__,__,__
