; ============================================================================
; demo.s - the bundled demo: a tour of the handheld in one small program
; ============================================================================
;
; What it shows
;   - a title in a bitmap font defined below; the picture uses all four greys;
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
;   start          set-up: stack, trap table, interrupt controller, sound,
;                  boot counter, sprite, frame timer; then the main loop
;   main_loop      halt until an interrupt; once per timer tick read the keys
;                  and draw a frame
;   draw_*         drawing into the frame buffer in SRAM
;   send_frame     frame buffer -> LCD through serial interface 3 and DMA 0
;   sound_*        the PWM melody: block filling and the block-end interrupt
;   flash_writer   the flash command sequences, run from internal RAM
;   data           trap table, font, texts, sprite, melody
;
; Conventions
;   Subroutines take their arguments in %r12..%r15 and may change %r0..%r11
;   (the routines below say which they use). Interrupt handlers save every
;   register they touch with pushn/popn; the processor itself saves the PSR
;   and the return address on the stack when it enters a handler.
;   Values that must survive between frames live in internal RAM (see the
;   memory map below).
;
; Processor rules kept here: no loads, stores or branches in a delay slot (the
; program uses no delayed branches at all), no `ext` in front of instructions
; that do not take one (the assembler adds the prefixes for wide immediates and
; offsets by itself), and every halfword and word access is aligned.

; The IO registers by name (TXD3, HS0_EN, T16_CR0B, ...): the machine's own
; register table, with each register's long name.
.include "lib/io_registers.inc"

; ---------------------------------------------------------------------------
; Memory map used by the program
; ---------------------------------------------------------------------------
; Internal RAM (8 KB at 0x0000, no wait cycles): variables, the sprite's bit
; planes, sound buffers, the flash writer and the stack.
.equ FRAME_FLAG,        0x0100  ; set by the frame timer interrupt
.equ FRAME_COUNT,       0x0104  ; frames drawn (moves the striped background)
.equ SPRITE_X,          0x0108  ; sprite position, 0..112
.equ SPRITE_Y,          0x010C  ; 0..72
.equ INVERT,            0x0110  ; 1: the sprite is drawn inverted
.equ PATTERN,           0x0114  ; background: 0 white, 1 checks, 2 stripes
.equ KEYS_HELD,         0x0118  ; last frame's keys, 1 = held (see KEY_*)
.equ BOOT_COUNT,        0x011C  ; this start's number, from flash
.equ MUTE,              0x0120  ; 1: the melody plays silence
.equ SND_NEXT,          0x0124  ; sound buffer to play next (filled already)
.equ SND_NOTE,          0x0128  ; current entry of the melody table
.equ SND_LEFT,          0x012C  ; blocks the current note still lasts
.equ SND_STEP,          0x0130  ; phase step of the current note (0: rest)
.equ SND_PHASE,         0x0134  ; square-wave phase, bit 15 = high half
.equ NUMBER_TEXT,       0x0140  ; digits of the boot count, 0-terminated
.equ TIME_TEXT,         0x0148  ; "HH:MM:SS", 0-terminated
.equ SPRITE_PLANES,     0x0200  ; 16 rows of (mask, high plane, low plane)
.equ TEMPLATE,          0x0300  ; one background strip, 176 bytes
.equ SND_BUF_A,         0x0800  ; two sound buffers of BLOCK halfwords
.equ SND_BUF_B,         0x0A80
.equ FLASH_WRITER_RAM,  0x1000  ; where flash_writer is copied to run
.equ STACK_TOP,         0x2000  ; the stack grows down from the top of RAM

; External SRAM at 0x100000: the frame buffer. The picture is 16 strips of
; 8 pixels by 88 rows; a strip is 176 bytes, two per row: first the high bit
; plane, then the low bit plane. In each byte bit 0 is the leftmost pixel of
; the strip. The grey level of a pixel is 2 x high + low (0 white, 1 light
; grey, 2 dark grey, 3 black). A 17th strip follows as scratch space, so that
; the sprite routine may always write three strips.
.equ FB,                0x100000
.equ STRIP,             176

; Flash at 0xC00000 (512 KB in this image, 4 KB sectors). The boot counter
; has the last sector to itself, far above the program.
.equ COUNTER,           0xC7F000

; Keys as read_keys collects them (1 = held)
.equ KEY_RIGHT,         0x01
.equ KEY_LEFT,          0x02
.equ KEY_DOWN,          0x04
.equ KEY_UP,            0x08
.equ KEY_B,             0x10
.equ KEY_A,             0x20
.equ KEY_SELECT,        0x40
.equ KEY_START,         0x80

; Sound: 32000 duty values per second; BLOCK of them (10 ms) per DMA block.
; The duty value SILENCE is the silent middle; DUTY_LOW and DUTY_HIGH are the
; two halves of the square wave.
.equ BLOCK,             320
.equ SILENCE,           750
.equ DUTY_LOW,          600
.equ DUTY_HIGH,         900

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

    ; Trap table. The processor finds its vectors at the trap table base,
    ; 0x400 in internal RAM after reset; the bus control unit's register pair
    ; TTBR_L (bits 0-15) / TTBR_H (bits 16-31) moves it. Ours is a table of
    ; handler addresses in flash (trap_table below). Interrupts are still off
    ; (PSR.IE is 0 after reset), so the half-written base does no harm.
    ld.w    %r0, trap_table
    ld.w    %r1, TTBR_L
    ld.h    [%r1], %r0
    srl     %r0, 8
    srl     %r0, 8
    ld.h    [%r1+TTBR_H-TTBR_L], %r0

    ; Interrupt controller. RST_ONLY bit 0 = 1: writing a 1 to a factor flag
    ; clears it (the other bits of the flag byte stay as they are).
    ld.w    %r0, RST_ONLY
    ld.w    %r1, 1
    ld.b    [%r0], %r1
    ; Clear stale flags: DMA channel 1 end (ISR_DMA bit 1) and 16-bit timer 0
    ; compare B (ISR_T16_01 bit 2).
    ld.w    %r0, ISR_DMA
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    ld.w    %r0, ISR_T16_01
    ld.w    %r1, 0x04
    ld.b    [%r0], %r1
    ; Priority levels: DMA channel 1 in PRI_HSD01 bits 4-6 (the sound block's
    ; end arrives at level 1 anyway), 16-bit timer 0 in PRI_T16_01 bits 0-2:
    ; level 2.
    ld.w    %r0, PRI_HSD01
    ld.w    %r1, 0x10
    ld.b    [%r0], %r1
    ld.w    %r0, PRI_T16_01
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    ; Enable bits: DMA channel 1 end (IEN_DMA bit 1), timer 0 compare B
    ; (IEN_T16_01 bit 2).
    ld.w    %r0, IEN_DMA
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    ld.w    %r0, IEN_T16_01
    ld.w    %r1, 0x04
    ld.b    [%r0], %r1

    ; Internal RAM keeps its contents across a reset: set every variable.
    ld.w    %r0, 0
    ld.w    %r1, FRAME_FLAG
    ld.w    [%r1], %r0
    ld.w    %r1, FRAME_COUNT
    ld.w    [%r1], %r0
    ld.w    %r1, INVERT
    ld.w    [%r1], %r0
    ld.w    %r1, PATTERN
    ld.w    [%r1], %r0
    ld.w    %r1, KEYS_HELD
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

    ; Sound first, so that the melody starts right away.
    call    sound_init

    call    boot_counter
    call    build_sprite

    ; Show the first picture at once, then let the frame timer pace the rest.
    call    draw_frame

    ; Frame timer: 16-bit timer 0 counts at 24 MHz / 16 (clock control byte
    ; T16_CC0: bit 3 = clock on, bits 0-2 = ratio index 3, i.e. 1/16) and
    ; restarts after compare B + 1 = 25000 counts: 400000 cycles, 1/60 s.
    ld.w    %r0, T16_CC0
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

    ; PSR: IE (bit 4) = 1 lets interrupts in; IL (bits 8-11) = 0 accepts every
    ; level from 1 up.
    ld.w    %r0, 0x10
    ld.w    %psr, %r0

; ---------------------------------------------------------------------------
; Main loop: sleep until an interrupt; draw a frame once per timer tick
; ---------------------------------------------------------------------------
; (A tick that lands between the test of FRAME_FLAG and `halt` is seen at the
; next wake-up, at most one sound block - 10 ms - later.)
main_loop:
    halt                            ; woken by the frame timer or by the sound
    ld.w    %r0, FRAME_FLAG
    ld.w    %r1, [%r0]
    cmp     %r1, 0
    jreq    main_loop               ; the sound woke us: nothing to draw yet
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    call    read_keys
    call    draw_frame
    ld.w    %r0, FRAME_COUNT
    ld.w    %r1, [%r0]
    add     %r1, 1
    ld.w    [%r0], %r1
    jp      main_loop

; ---------------------------------------------------------------------------
; Interrupt handlers
; ---------------------------------------------------------------------------

; Trap 30: 16-bit timer 0 compare B, 60 times a second.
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

; Trap 23: DMA channel 1 has played its block. Start the block that is ready,
; then compute the one after it while this one plays.
sound_block_done:
    pushn   %r7                     ; sound_start and sound_fill use %r0..%r7
    ld.w    %r0, ISR_DMA            ; acknowledge: clear the DMA 1 flag
    ld.w    %r1, 0x02
    ld.b    [%r0], %r1
    call    sound_start
    call    sound_fill
    popn    %r7
    reti

; Any other trap: nothing of ours raises one.
unexpected:
    reti

; ---------------------------------------------------------------------------
; Keys
; ---------------------------------------------------------------------------

; Reads the keys and applies them: held direction keys move the sprite by one
; pixel per frame; a press of A, B, START or SELECT acts once.
; Uses %r0..%r4.
read_keys:
    ; K6 input port (K6_D): bit 0 right, 1 left, 2 down, 3 up, 4 B, 5 A;
    ; a key reads 0 while it is held.
    ld.w    %r0, K6_D
    ld.ub   %r1, [%r0]
    not     %r1, %r1
    and     %r1, 0x3F
    ; K5 input port (K5_D): bit 3 select, bit 4 start; moved to bits 6, 7.
    ld.w    %r0, K5_D
    ld.ub   %r2, [%r0]
    not     %r2, %r2
    and     %r2, 0x18
    sll     %r2, 3
    or      %r1, %r2                ; %r1: keys held now
    ld.w    %r0, KEYS_HELD
    ld.w    %r2, [%r0]
    ld.w    [%r0], %r1
    not     %r2, %r2
    and     %r2, %r1                ; %r2: keys pressed since the last frame

    ; Horizontal movement, kept within 0..112.
    ld.w    %r0, SPRITE_X
    ld.w    %r3, [%r0]
    ld.w    %r4, %r1
    and     %r4, KEY_RIGHT
    jreq    rk_not_right
    cmp     %r3, 112
    jrge    rk_not_right
    add     %r3, 1
rk_not_right:
    ld.w    %r4, %r1
    and     %r4, KEY_LEFT
    jreq    rk_not_left
    cmp     %r3, 0
    jrle    rk_not_left
    sub     %r3, 1
rk_not_left:
    ld.w    [%r0], %r3

    ; Vertical movement, kept within 0..72.
    ld.w    %r0, SPRITE_Y
    ld.w    %r3, [%r0]
    ld.w    %r4, %r1
    and     %r4, KEY_DOWN
    jreq    rk_not_down
    cmp     %r3, 72
    jrge    rk_not_down
    add     %r3, 1
rk_not_down:
    ld.w    %r4, %r1
    and     %r4, KEY_UP
    jreq    rk_not_up
    cmp     %r3, 0
    jrle    rk_not_up
    sub     %r3, 1
rk_not_up:
    ld.w    [%r0], %r3

    ; A: invert the sprite (or back).
    ld.w    %r4, %r2
    and     %r4, KEY_A
    jreq    rk_not_a
    ld.w    %r0, INVERT
    ld.w    %r3, [%r0]
    xor     %r3, 1
    ld.w    [%r0], %r3
rk_not_a:
    ; B: next background pattern (0, 1, 2, 0, ...).
    ld.w    %r4, %r2
    and     %r4, KEY_B
    jreq    rk_not_b
    ld.w    %r0, PATTERN
    ld.w    %r3, [%r0]
    add     %r3, 1
    cmp     %r3, 3
    jrne    rk_pattern
    ld.w    %r3, 0
rk_pattern:
    ld.w    [%r0], %r3
rk_not_b:
    ; START: the sprite goes home.
    ld.w    %r4, %r2
    and     %r4, KEY_START
    jreq    rk_not_start
    ld.w    %r0, SPRITE_X
    ld.w    %r3, HOME_X
    ld.w    [%r0], %r3
    ld.w    %r0, SPRITE_Y
    ld.w    %r3, HOME_Y
    ld.w    [%r0], %r3
rk_not_start:
    ; SELECT: sound off (or on again). The next block filled is silent.
    ld.w    %r4, %r2
    and     %r4, KEY_SELECT
    jreq    rk_done
    ld.w    %r0, MUTE
    ld.w    %r3, [%r0]
    xor     %r3, 1
    ld.w    [%r0], %r3
rk_done:
    ret

; ---------------------------------------------------------------------------
; Drawing into the frame buffer
; ---------------------------------------------------------------------------

; One whole picture: background, texts, sprite, then off to the LCD.
draw_frame:
    call    draw_background
    call    draw_titles
    call    draw_status
    call    draw_sprite
    call    send_frame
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
    ld.w    %r0, BOOT_COUNT
    ld.w    %r4, [%r0]
    ld.w    %r12, NUMBER_TEXT + 5
    call    format_decimal          ; %r12 = first digit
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
    ld.ub   %r4, [%r0]
    call    two_digits
    ld.w    %r0, CT_MIN
    ld.ub   %r4, [%r0]
    call    two_digits
    ld.w    %r0, CT_SEC
    ld.ub   %r4, [%r0]
    call    two_digits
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

; Writes the decimal digits of %r4 so that they end at %r12 (a 0 goes to
; %r12 itself); returns %r12 pointing at the first digit. Uses %r0, %r4..%r6.
format_decimal:
    ld.w    %r0, 0
    ld.b    [%r12], %r0
fd_digit:
    call    divmod10
    add     %r5, 48                 ; '0' + remainder
    sub     %r12, 1
    ld.b    [%r12], %r5
    cmp     %r4, 0
    jrne    fd_digit
    ret

; Writes %r4 (0..99) as two digits at %r12 and advances %r12 by three (past
; the separator that follows). Uses %r4..%r6.
two_digits:
    call    divmod10
    add     %r4, 48
    ld.b    [%r12], %r4
    add     %r5, 48
    ld.b    [%r12+1], %r5
    add     %r12, 3
    ret

; %r4 / 10: quotient in %r4, remainder in %r5. Uses %r6.
; The processor divides by steps: div0u prepares an unsigned division of ALR
; by the register (AHR = 0), each div1 produces one quotient bit; after 32
; steps ALR holds the quotient and AHR the remainder.
divmod10:
    ld.w    %alr, %r4
    ld.w    %r5, 10
    div0u   %r5
    ld.w    %r6, 32
dm_step:
    div1    %r5
    sub     %r6, 1
    jrne    dm_step
    ld.w    %r4, %alr
    ld.w    %r5, %ahr
    ret

; Text in the 8 x 8 font, one character per strip.
; %r12 = 0-terminated ASCII text, %r13 = first strip (0..15), %r14 = top row,
; %r15 = grey level 0..3. Uses %r0..%r11; %r12, %r13 end past the text.
draw_text:
    call    colour_masks
dt_char:
    ld.ub   %r0, [%r12]
    cmp     %r0, 0
    jreq    dt_done
    call    find_glyph              ; %r1 = the glyph's rows
    call    strip_address           ; %r2 = frame buffer at (%r13, %r14)
    ld.w    %r3, 7                  ; rows per glyph
dt_row:
    ld.ub   %r5, [%r1]+             ; leftmost pixel in bit 7, as written below
    mirror  %r5, %r5                ; leftmost pixel in bit 0, as the LCD shows
    ld.w    %r4, %r2
    call    plot_colour
    add     %r2, 2                  ; next row of the strip
    sub     %r3, 1
    jrne    dt_row
    add     %r12, 1
    add     %r13, 1
    jp      dt_char
dt_done:
    ret

; Text at twice the size: each character covers two strips and 14 rows.
; Arguments as draw_text.
draw_big_text:
    call    colour_masks
dbt_char:
    ld.ub   %r0, [%r12]
    cmp     %r0, 0
    jreq    dbt_done
    call    find_glyph
    call    strip_address
    ld.w    %r3, 7
dbt_row:
    ld.ub   %r0, [%r1]+
    mirror  %r0, %r0                ; leftmost pixel in bit 0
    ld.w    %r5, %r0                ; left four pixels, each doubled
    and     %r5, 15
    ld.w    %r4, double_bits
    add     %r4, %r5
    ld.ub   %r5, [%r4]
    ld.w    %r4, %r2
    call    plot_colour
    add     %r4, 2
    call    plot_colour             ; the same pixels one row lower
    ld.w    %r5, %r0                ; right four pixels, into the next strip
    srl     %r5, 4
    ld.w    %r4, double_bits
    add     %r4, %r5
    ld.ub   %r5, [%r4]
    ld.w    %r4, %r2
    add     %r4, STRIP
    call    plot_colour
    add     %r4, 2
    call    plot_colour
    add     %r2, 4                  ; two rows down
    sub     %r3, 1
    jrne    dbt_row
    add     %r12, 1
    add     %r13, 2
    jp      dbt_char
dbt_done:
    ret

; Grey level %r15 -> plane masks: %r10 = all ones when its high bit is set,
; else 0; %r11 the same for the low bit.
colour_masks:
    ld.w    %r10, %r15
    srl     %r10, 1
    and     %r10, 1
    not     %r10, %r10
    add     %r10, 1                 ; 0 -> 0, 1 -> all ones
    ld.w    %r11, %r15
    and     %r11, 1
    not     %r11, %r11
    add     %r11, 1
    ret

; The font entry of character %r0 -> %r1 = its seven rows. Characters that
; the font lacks get the blank rows of the table's end. Uses %r2.
find_glyph:
    ld.w    %r1, font
fg_next:
    ld.ub   %r2, [%r1]
    cmp     %r2, %r0
    jreq    fg_found
    cmp     %r2, 0
    jreq    fg_found
    add     %r1, 8
    jp      fg_next
fg_found:
    add     %r1, 1
    ret

; Frame buffer address of strip %r13, row %r14 -> %r2: FB + 176 x strip + 2 x row.
strip_address:
    ld.w    %r2, STRIP
    mltu.h  %r2, %r13               ; ALR = 176 x strip
    ld.w    %r2, %alr
    add     %r2, %r14
    add     %r2, %r14
    add     %r2, FB
    ret

; Sets the pixels of mask %r5 (bits 0-7) at %r4 to the grey level of the
; masks %r10/%r11. Uses %r6..%r9.
plot_colour:
    ld.w    %r6, %r5
    and     %r6, %r10
    ld.w    %r7, %r5
    and     %r7, %r11
    ; fall through to plot8

; One byte of 8 pixels: at %r4 the high plane byte, at %r4 + 1 the low plane
; byte; the pixels of mask %r5 take the bits of %r6 (high) and %r7 (low).
; Only bits 0-7 of the registers count. Uses %r8, %r9.
plot8:
    not     %r8, %r5
    ld.ub   %r9, [%r4]
    and     %r9, %r8
    or      %r9, %r6
    ld.b    [%r4], %r9
    ld.ub   %r9, [%r4+1]
    and     %r9, %r8
    or      %r9, %r7
    ld.b    [%r4+1], %r9
    ret

; The sprite at (SPRITE_X, SPRITE_Y), drawn over whatever is there. Each of
; its 16 rows is shifted by x mod 8 and spread over three strips.
; Uses %r0..%r10, %r12..%r15.
draw_sprite:
    ld.w    %r0, SPRITE_X
    ld.w    %r13, [%r0]
    ld.w    %r0, SPRITE_Y
    ld.w    %r14, [%r0]
    ld.w    %r0, INVERT
    ld.w    %r12, [%r0]
    ld.w    %r15, %r13
    and     %r15, 7                 ; pixel offset inside the strip
    srl     %r13, 3                 ; strip
    call    strip_address
    ld.w    %r1, SPRITE_PLANES
    ld.w    %r3, 16
ds_row:
    ld.uh   %r0, [%r1]+             ; mask: 1 = the sprite covers the pixel
    ld.uh   %r6, [%r1]+             ; high plane
    ld.uh   %r7, [%r1]+             ; low plane
    sll     %r0, %r15
    sll     %r6, %r15
    sll     %r7, %r15
    cmp     %r12, 0
    jreq    ds_strips
    not     %r6, %r6                ; inverted: grey level 3 - level, which
    and     %r6, %r0                ; flips both planes inside the mask
    not     %r7, %r7
    and     %r7, %r0
ds_strips:
    ld.w    %r4, %r2
    ld.w    %r10, 3
ds_strip:
    ld.w    %r5, %r0
    call    plot8
    srl     %r0, 8                  ; the next 8 pixels
    srl     %r6, 8
    srl     %r7, 8
    add     %r4, STRIP
    sub     %r10, 1
    jrne    ds_strip
    add     %r2, 2
    sub     %r3, 1
    jrne    ds_row
    ret

; Converts the sprite's pixel table (one byte per pixel, below) into bit
; planes in SPRITE_PLANES: per row a mask, a high and a low plane halfword,
; leftmost pixel in bit 0. Done once at start-up. Uses %r0..%r9.
build_sprite:
    ld.w    %r0, sprite_pixels
    ld.w    %r1, SPRITE_PLANES
    ld.w    %r2, 16                 ; rows
bs_row:
    ld.w    %r3, 0                  ; mask
    ld.w    %r4, 0                  ; high plane
    ld.w    %r5, 0                  ; low plane
    ld.w    %r6, 1                  ; this pixel's bit
    ld.w    %r7, 16                 ; pixels
bs_pixel:
    ld.ub   %r8, [%r0]+
    cmp     %r8, __
    jreq    bs_next                 ; transparent
    or      %r3, %r6
    ld.w    %r9, %r8
    and     %r9, 2
    jreq    bs_low
    or      %r4, %r6
bs_low:
    ld.w    %r9, %r8
    and     %r9, 1
    jreq    bs_next
    or      %r5, %r6
bs_next:
    sll     %r6, 1
    sub     %r7, 1
    jrne    bs_pixel
    ld.h    [%r1]+, %r3
    ld.h    [%r1]+, %r4
    ld.h    [%r1]+, %r5
    sub     %r2, 1
    jrne    bs_row
    ret

; ---------------------------------------------------------------------------
; The LCD
; ---------------------------------------------------------------------------
; The LCD controller listens on serial interface 3 (transmit data register
; TXD3). Port P2_D bit 1 tells it what a byte is: 0 = a command, 1 = display
; data. It reverses the bit order of every byte it receives, so
; commands are sent mirrored (the `mirror` instruction reverses the bits of
; each byte).
; Its RAM has 16 pages; a page holds 8 pixel columns of the picture, and its
; byte pairs (high plane, low plane) are the picture's rows 0..87. Page p shows
; the strip (9 - p) mod 16: the picture's left edge is the middle of the RAM.
; Per page: "set page" (0xB0 + page), "set column" (0x10, 0x00: pair 0), then
; 176 data bytes. The first data byte is written by hand; DMA channel 0 sends
; the other 175 behind it.
; Uses %r0..%r7, %r11, %r13, %r14.
send_frame:
    ld.w    %r5, P2_D               ; port: LCD command/data line
    ld.w    %r7, HS0_TC_L           ; DMA channel 0 registers
    ld.w    %r11, 0                 ; page
sf_page:
    bclr    [%r5], 1                ; commands
    ld.w    %r4, %r11
    or      %r4, 0xB0               ; set page
    mirror  %r4, %r4
    call    sif3_send
    ld.w    %r4, 0x10               ; set column, upper part: 0
    mirror  %r4, %r4
    call    sif3_send
    ld.w    %r4, 0x00               ; set column, lower part: 0
    call    sif3_send
    bset    [%r5], 1                ; data
    ld.w    %r13, 9                 ; the strip this page shows
    sub     %r13, %r11
    and     %r13, 15
    ld.w    %r14, 0
    call    strip_address           ; %r2 = the strip's first byte
    ; DMA channel 0: transfer count (HS0_TC_L, HS0_TC_H), source address
    ; (HS0_S_ADRL bits 0-15, HS0_S_ADRH bits 16-27), enable (HS0_EN bit 0). It
    ; moves one byte into the serial transmitter each time the previous one
    ; has gone out, starting after the byte written by hand.
    ld.w    %r4, STRIP - 1
    ld.h    [%r7], %r4
    ld.w    %r4, 0
    ld.h    [%r7+HS0_TC_H-HS0_TC_L], %r4
    ld.w    %r4, %r2
    add     %r4, 1
    ld.h    [%r7+HS0_S_ADRL-HS0_TC_L], %r4
    srl     %r4, 8
    srl     %r4, 8
    ld.h    [%r7+HS0_S_ADRH-HS0_TC_L], %r4
    ld.w    %r4, 1
    ld.h    [%r7+HS0_EN-HS0_TC_L], %r4
    ld.ub   %r4, [%r2]
    call    sif3_send
sf_wait:
    ld.uh   %r4, [%r7+HS0_EN-HS0_TC_L] ; the channel turns itself off when done
    and     %r4, 1
    jrne    sf_wait
    add     %r11, 1
    cmp     %r11, 16
    jrne    sf_page
    ret

; Sends byte %r4 on serial interface 3 once its transmit buffer is empty
; (STATUS3 bit 1). Uses %r6.
sif3_send:
    ld.w    %r6, STATUS3
ss_wait:
    btst    [%r6], 1
    jreq    ss_wait
    ld.w    %r6, TXD3
    ld.b    [%r6], %r4
    ret

; ---------------------------------------------------------------------------
; Sound
; ---------------------------------------------------------------------------
; PWM sound: 16-bit timer 1 drives the speaker with a pulse whose width (the
; duty value) DMA channel 1 takes from a block of halfwords, one per 1/32000 s.
; Its compare A register holds the duty value of silence. When a block has
; been played, DMA channel 1 raises its end interrupt (trap 23) and the
; handler starts the next block. Two buffers alternate: one plays while the
; program fills the other.

; Starts the melody. Uses %r0..%r7.
sound_init:
    ld.w    %r0, T16_CR1A           ; timer 1 compare A: the silent duty value
    ld.w    %r1, SILENCE
    ld.h    [%r0], %r1
    ld.w    %r0, SND_NOTE           ; before the first note, so that the first
    ld.w    %r1, tune - 4           ; block moves to it
    ld.w    [%r0], %r1
    ld.w    %r0, SND_NEXT
    ld.w    %r1, SND_BUF_A
    ld.w    [%r0], %r1
    call    sound_fill              ; buffer A
    call    sound_start             ; A plays
    call    sound_fill              ; B waits for A's end
    ret

; Plays the buffer SND_NEXT: DMA channel 1 registers from HS1_TC_L - transfer
; count (samples), source address, enable. SND_NEXT becomes the other buffer.
; Uses %r0..%r3.
sound_start:
    ld.w    %r0, SND_NEXT
    ld.w    %r1, [%r0]
    ld.w    %r2, HS1_TC_L
    ld.w    %r3, BLOCK
    ld.h    [%r2], %r3              ; count bits 0-15
    ld.w    %r3, 0
    ld.h    [%r2+HS1_TC_H-HS1_TC_L], %r3   ; count bits 16-23
    ld.h    [%r2+HS1_S_ADRL-HS1_TC_L], %r1 ; source bits 0-15
    ld.w    %r3, %r1
    srl     %r3, 8
    srl     %r3, 8
    ld.h    [%r2+HS1_S_ADRH-HS1_TC_L], %r3 ; source bits 16-27
    ld.w    %r3, 1
    ld.h    [%r2+HS1_EN-HS1_TC_L], %r3     ; enable: the block plays
    ld.w    %r3, SND_BUF_A + SND_BUF_B
    sub     %r3, %r1                ; the other buffer
    ld.w    [%r0], %r3
    ret

; Fills the buffer SND_NEXT with the next 10 ms of the melody. A note's last
; block stays silent, so that repeated notes are heard apart.
; Uses %r0..%r7.
sound_fill:
    ld.w    %r0, SND_LEFT
    ld.w    %r1, [%r0]
    cmp     %r1, 0
    jrne    sfl_note
    ld.w    %r2, SND_NOTE           ; the note is over: take the next entry
    ld.w    %r3, [%r2]
    add     %r3, 4
    ld.uh   %r1, [%r3+2]            ; its length in blocks
    cmp     %r1, 0
    jrne    sfl_new
    ld.w    %r3, tune               ; end of the table: from the top again
    ld.uh   %r1, [%r3+2]
sfl_new:
    ld.w    [%r2], %r3
    ld.uh   %r4, [%r3]              ; its phase step
    ld.w    %r2, SND_STEP
    ld.w    [%r2], %r4
    ld.w    %r2, SND_PHASE          ; every note starts its wave afresh
    ld.w    %r4, 0
    ld.w    [%r2], %r4
sfl_note:
    sub     %r1, 1
    ld.w    [%r0], %r1              ; blocks left after this one
    ld.w    %r0, SND_NEXT
    ld.w    %r0, [%r0]              ; the buffer
    ld.w    %r2, BLOCK
    ld.w    %r5, SILENCE
    cmp     %r1, 0
    jreq    sfl_silence             ; the note's last block
    ld.w    %r3, MUTE
    ld.w    %r3, [%r3]
    cmp     %r3, 0
    jrne    sfl_silence
    ld.w    %r3, SND_STEP
    ld.w    %r3, [%r3]
    cmp     %r3, 0
    jreq    sfl_silence             ; a rest
    ld.w    %r4, SND_PHASE
    ld.w    %r4, [%r4]
    ld.w    %r5, DUTY_LOW
    ld.w    %r6, DUTY_HIGH
    ld.w    %r7, 0x8000
sfl_sample:
    add     %r4, %r3                ; advance the phase
    ld.w    %r1, %r4
    and     %r1, %r7
    jreq    sfl_low
    ld.h    [%r0]+, %r6             ; upper half of the period
    jp      sfl_count
sfl_low:
    ld.h    [%r0]+, %r5             ; lower half
sfl_count:
    sub     %r2, 1
    jrne    sfl_sample
    ld.w    %r1, SND_PHASE
    ld.w    [%r1], %r4
    ret
sfl_silence:
    ld.h    [%r0]+, %r5
    sub     %r2, 1
    jrne    sfl_silence
    ret

; ---------------------------------------------------------------------------
; The boot counter in flash
; ---------------------------------------------------------------------------

; Reads the counter's halfword (erased flash reads 0xFFFF: no start counted
; yet), adds one, keeps the result in BOOT_COUNT and writes it back to flash.
; Uses %r0..%r6, %r12, %r13.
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
    ; While the flash chip erases or programs it cannot be read, so the
    ; processor must not fetch its instructions from it: copy flash_writer to
    ; internal RAM and call it there.
    ld.w    %r0, flash_writer
    ld.w    %r1, FLASH_WRITER_RAM
    ld.w    %r2, flash_writer_end
bc_copy:
    ld.uh   %r3, [%r0]+
    ld.h    [%r1]+, %r3
    cmp     %r0, %r2
    jrult   bc_copy
    ld.w    %r12, COUNTER
    ld.w    %r0, FLASH_WRITER_RAM
    call    %r0
    ret

; Erases the 4 KB sector holding address %r12 and programs halfword %r13 at
; %r12. Runs from internal RAM: only relative branches, no calls into flash.
; The chip takes commands as halfword writes of "unlock" cycles - 0xAA at word
; address 0x5555, 0x55 at word address 0x2AAA (byte offsets 0xAAAA and 0x5554
; from the chip's start) - followed by the command. Interrupts must be off
; (the trap table and handlers are in flash); at start-up they are.
; Uses %r0..%r6.
flash_writer:
    li      %r0, 0xC0AAAA           ; word address 0x5555
    li      %r1, 0xC05554           ; word address 0x2AAA
    ld.w    %r2, 0xAA
    ld.w    %r3, 0x55
    ; Sector erase: AA, 55, 80 (erase), AA, 55, then 30 at the sector.
    ld.h    [%r0], %r2
    ld.h    [%r1], %r3
    ld.w    %r4, 0x80
    ld.h    [%r0], %r4
    ld.h    [%r0], %r2
    ld.h    [%r1], %r3
    ld.w    %r4, 0x30
    ld.h    [%r12], %r4
    ; Done when the sector reads erased; give up after a million reads.
    ld.w    %r5, 0xFFFF
    li      %r6, 1000000
fw_erase_wait:
    ld.uh   %r4, [%r12]
    cmp     %r4, %r5
    jreq    fw_erased
    sub     %r6, 1
    jrne    fw_erase_wait
    ret                             ; not erased: leave it alone
fw_erased:
    ; Word program: AA, 55, A0 (program), then the value at its address.
    ld.h    [%r0], %r2
    ld.h    [%r1], %r3
    ld.w    %r4, 0xA0
    ld.h    [%r0], %r4
    ld.h    [%r12], %r13
    li      %r6, 1000000
fw_program_wait:
    ld.uh   %r4, [%r12]             ; done when the value reads back
    cmp     %r4, %r13
    jreq    fw_done
    sub     %r6, 1
    jrne    fw_program_wait
fw_done:
    ret
flash_writer_end:

; ---------------------------------------------------------------------------
; Data
; ---------------------------------------------------------------------------

; Trap table: the handler address of every trap number, 4 bytes each.
; 0 brk, 4 division by zero, 7 watchdog, 12-15 int; from 16 on the interrupt
; controller's sources: 23 = DMA channel 1 end, 30 = 16-bit timer 0 compare B.
    .align  4
trap_table:
    .word   unexpected, unexpected, unexpected, unexpected     ;  0..3
    .word   unexpected, unexpected, unexpected, unexpected     ;  4..7
    .word   unexpected, unexpected, unexpected, unexpected     ;  8..11
    .word   unexpected, unexpected, unexpected, unexpected     ; 12..15
    .word   unexpected, unexpected, unexpected, unexpected     ; 16..19
    .word   unexpected, unexpected, unexpected, sound_block_done ; 20..23
    .word   unexpected, unexpected, unexpected, unexpected     ; 24..27
    .word   unexpected, unexpected, frame_tick, unexpected     ; 28..31
    .word   unexpected, unexpected, unexpected, unexpected     ; 32..35
    .word   unexpected, unexpected, unexpected, unexpected     ; 36..39
    .word   unexpected, unexpected, unexpected, unexpected     ; 40..43
    .word   unexpected, unexpected, unexpected, unexpected     ; 44..47
    .word   unexpected, unexpected, unexpected, unexpected     ; 48..51
    .word   unexpected, unexpected, unexpected, unexpected     ; 52..55
    .word   unexpected, unexpected, unexpected, unexpected     ; 56..59
    .word   unexpected, unexpected, unexpected, unexpected     ; 60..63
    .word   unexpected, unexpected, unexpected, unexpected     ; 64..67
    .word   unexpected, unexpected, unexpected, unexpected     ; 68..71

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

; Nibble -> byte with every pixel doubled (bit i -> bits 2i and 2i + 1), for
; the big title.
double_bits:
    .byte   0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F
    .byte   0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF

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

; Font: per character its ASCII code, then seven rows of five pixels (bits
; 6..2, leftmost pixel in bit 6: the rows read as the picture). A code of 0
; ends the table; its blank rows stand in for missing characters.
font:
    .byte   32                      ; ' '
    .byte   0b00000000, 0b00000000, 0b00000000, 0b00000000
    .byte   0b00000000, 0b00000000, 0b00000000
    .byte   47                      ; '/'
    .byte   0b00000000
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b01000000
    .byte   0b00000000
    .byte   48                      ; '0'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01001100
    .byte   0b01010100
    .byte   0b01100100
    .byte   0b01000100
    .byte   0b00111000
    .byte   49                      ; '1'
    .byte   0b00010000
    .byte   0b00110000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00111000
    .byte   50                      ; '2'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b01111100
    .byte   51                      ; '3'
    .byte   0b01111100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00001000
    .byte   0b00000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   52                      ; '4'
    .byte   0b00001000
    .byte   0b00011000
    .byte   0b00101000
    .byte   0b01001000
    .byte   0b01111100
    .byte   0b00001000
    .byte   0b00001000
    .byte   53                      ; '5'
    .byte   0b01111100
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b00000100
    .byte   0b00000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   54                      ; '6'
    .byte   0b00011000
    .byte   0b00100000
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   55                      ; '7'
    .byte   0b01111100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b00100000
    .byte   0b00100000
    .byte   56                      ; '8'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   57                      ; '9'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00110000
    .byte   58                      ; ':'
    .byte   0b00000000
    .byte   0b00110000
    .byte   0b00110000
    .byte   0b00000000
    .byte   0b00110000
    .byte   0b00110000
    .byte   0b00000000
    .byte   65                      ; 'A'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   66                      ; 'B'
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   67                      ; 'C'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000100
    .byte   0b00111000
    .byte   68                      ; 'D'
    .byte   0b01110000
    .byte   0b01001000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01001000
    .byte   0b01110000
    .byte   69                      ; 'E'
    .byte   0b01111100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111100
    .byte   73                      ; 'I'
    .byte   0b00111000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00111000
    .byte   75                      ; 'K'
    .byte   0b01000100
    .byte   0b01001000
    .byte   0b01010000
    .byte   0b01100000
    .byte   0b01010000
    .byte   0b01001000
    .byte   0b01000100
    .byte   77                      ; 'M'
    .byte   0b01000100
    .byte   0b01101100
    .byte   0b01010100
    .byte   0b01010100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   79                      ; 'O'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   80                      ; 'P'
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   84                      ; 'T'
    .byte   0b01111100
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   86                      ; 'V'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00101000
    .byte   0b00010000
    .byte   0                       ; end of the font
    .byte   0, 0, 0, 0, 0, 0, 0
