; picture.s - a fixed picture for the frontend end-to-end test.
;
; Fills the screen with 8 x 8 blocks in the four grey levels: the block that
; LCD page p shows (8 pixel columns) in rows 8b .. 8b+7 has level (p + b) mod 4
; (0 white, 1 light grey, 2 dark grey, 3 black). Page p holds LCD RAM rows
; 8p .. 8p+7, which appear at x = 79 - 8p - 7 .. 79 - 8p for p < 10 and at
; x = 207 - 8p - 7 .. 207 - 8p above (the LCD shows RAM row 79 at the left edge).
; The picture is sent once, one page per DMA block; then the processor halts.

.equ BUF,   0x0200              ; one page: 88 rows x (high plane, low plane)
.equ PAGE_BYTES, 176

start:
    ld.w    %r5, 0x402D9        ; port: LCD command (bit 1 = 0) or data (1)
    ld.w    %r6, 0x401F5        ; serial interface 3 transmit data
    ld.w    %r7, 0x48220        ; DMA channel 0 registers
    ld.w    %r11, 0             ; page
page:
    ; Byte i of the page is row i / 2, plane i & 1 (0: high bit of the level).
    ld.w    %r8, BUF
    ld.w    %r9, 0
fill:
    ld.w    %r2, %r9
    srl     %r2, 4              ; row block b = i / 16
    add     %r2, %r11
    and     %r2, 3              ; level
    ld.w    %r3, %r9
    and     %r3, 1
    jrne    low_plane
    srl     %r2, 1
low_plane:
    and     %r2, 1
    ld.w    %r3, 0
    sub     %r3, %r2            ; 0x00 or 0xFF in the low byte: all 8 pixels alike
    ld.b    [%r8]+, %r3
    add     %r9, 1
    cmp     %r9, PAGE_BYTES
    jrne    fill

    ; The LCD receives bytes bit-reversed: commands go out mirrored.
    bclr    [%r5], 1
    ld.w    %r4, %r11
    or      %r4, 0xB0           ; set page
    mirror  %r4, %r4
    ld.b    [%r6], %r4
    ld.w    %r4, 0x10           ; column pair 0: upper bits
    mirror  %r4, %r4
    ld.b    [%r6], %r4
    ld.w    %r4, 0x00           ; lower bits
    ld.b    [%r6], %r4
    bset    [%r5], 1
    ; DMA channel 0 sends bytes 1 .. 175 after the first, written by hand.
    ld.w    %r4, PAGE_BYTES - 1
    ld.h    [%r7], %r4
    ld.w    %r4, 0
    ld.h    [%r7+2], %r4
    ld.w    %r4, BUF + 1
    ld.h    [%r7+4], %r4
    ld.w    %r4, 0
    ld.h    [%r7+6], %r4
    ld.w    %r4, 1
    ld.h    [%r7+12], %r4
    ld.w    %r4, BUF
    ld.ub   %r4, [%r4]
    ld.b    [%r6], %r4
    add     %r11, 1
    cmp     %r11, 16
    jrne    page
idle:
    halt
    jp      idle
