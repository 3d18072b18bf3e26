; ============================================================================
; lib/lcd.s - the frame buffer and the LCD
; ============================================================================
;
; A frame buffer is the picture (128 x 88, four greys) as 16 strips of 8
; pixels by 88 rows, left to right. A strip is 176 bytes, two per row: first
; the high bit plane, then the low bit plane; in each byte bit 0 is the
; leftmost pixel of the strip. The grey level of a pixel is 2 x high + low
; (0 white, 1 light grey, 2 dark grey, 3 black). A strip is exactly what the
; LCD controller keeps in one page of its RAM, so DMA channel 0 sends it
; unchanged. FB is the usual place for one: the start of external SRAM
; (0x100000, 2816 bytes); the drawing routines of the library draw there.

.equ FB,                0x100000
.equ STRIP,             176      ; bytes per strip
.equ FB_SIZE,           2816     ; 16 strips

; ---------------------------------------------------------------------------
; lcd_send_frame: sends a whole frame buffer to the LCD and waits until it is
; out (about 2816 bytes at the serial interface's pace).
;   In:      %r12 = frame buffer (SRAM, internal RAM or flash)
;   Out:     -
;   Changes: %r0..%r7
;   Stack:   4 bytes (lcd_send_byte)
; The LCD controller listens on serial interface 3 (transmit data register
; TXD3). Port P2_D bit 1 tells it what a byte is: 0 = a command, 1 = display
; data. It reverses the bit order of every byte it receives, so commands are
; sent mirrored (the `mirror` instruction reverses the bits of each byte).
; Its RAM has 16 pages; a page holds 8 pixel columns of the picture, and its
; byte pairs (high plane, low plane) are the picture's rows 0..87. Page p
; shows the strip (9 - p) mod 16: the picture's left edge is the middle of
; the RAM. Per page: "set page" (0xB0 + page), "set column" (0x10, 0x00:
; pair 0), then 176 data bytes. The first data byte is written by hand; DMA
; channel 0 sends the other 175 behind it.
; ---------------------------------------------------------------------------
lcd_send_frame:
    ld.w    %r5, P2_D               ; port: LCD command/data line
    ld.w    %r7, HS0_TC_L           ; DMA channel 0 registers
    ld.w    %r1, 0                  ; page
lcd_send_frame_page:
    bclr    [%r5], 1                ; commands
    ld.w    %r4, %r1
    or      %r4, 0xB0               ; set page
    mirror  %r4, %r4
    call    lcd_send_byte
    ld.w    %r4, 0x10               ; set column, upper part: 0
    mirror  %r4, %r4
    call    lcd_send_byte
    ld.w    %r4, 0x00               ; set column, lower part: 0
    call    lcd_send_byte
    bset    [%r5], 1                ; data
    ld.w    %r2, 9                  ; the strip this page shows
    sub     %r2, %r1
    and     %r2, 15
    ld.w    %r3, STRIP
    mltu.h  %r2, %r3                ; ALR = 176 x strip
    ld.w    %r2, %alr
    add     %r2, %r12               ; %r2 = the strip's first byte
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
    call    lcd_send_byte
lcd_send_frame_wait:
    ld.uh   %r4, [%r7+HS0_EN-HS0_TC_L] ; the channel turns itself off when done
    and     %r4, 1
    jrne    lcd_send_frame_wait
    add     %r1, 1
    cmp     %r1, 16
    jrne    lcd_send_frame_page
    ret

; ---------------------------------------------------------------------------
; lcd_send_byte: sends byte %r4 on serial interface 3 once its transmit
; buffer is empty (STATUS3 bit 1). Sets nothing on P2_D: the caller chooses
; command or data.
;   In: %r4   Out: -   Changes: %r6   Stack: -
; ---------------------------------------------------------------------------
lcd_send_byte:
    ld.w    %r6, STATUS3
lcd_send_byte_wait:
    btst    [%r6], 1
    jreq    lcd_send_byte_wait
    ld.w    %r6, TXD3
    ld.b    [%r6], %r4
    ret

; ---------------------------------------------------------------------------
; fb_address: the address of a strip's row in the frame buffer at FB (the
; drawing routines of the library draw there).
;   In:      %r13 = strip (0..15), %r14 = row (0..87)
;   Out:     %r2 = FB + 176 x strip + 2 x row (its high plane byte)
;   Changes: %r2, ALR
;   Stack:   -
; ---------------------------------------------------------------------------
fb_address:
    ld.w    %r2, STRIP
    mltu.h  %r2, %r13               ; ALR = 176 x strip
    ld.w    %r2, %alr
    add     %r2, %r14
    add     %r2, %r14
    add     %r2, FB
    ret

; ---------------------------------------------------------------------------
; fb_fill: fills a whole frame buffer with one grey level.
;   In:      %r12 = frame buffer (4-byte aligned), %r13 = grey level 0..3
;   Out:     -
;   Changes: %r0..%r3
;   Stack:   -
; ---------------------------------------------------------------------------
fb_fill:
    ld.w    %r1, 0                  ; high plane byte x 2 ...
    ld.w    %r2, 0
    ld.w    %r0, %r13
    and     %r0, 2
    jreq    fb_fill_low
    ld.w    %r1, 0x00FF00FF         ; ... high bytes at even addresses
fb_fill_low:
    ld.w    %r0, %r13
    and     %r0, 1
    jreq    fb_fill_go
    ld.w    %r2, 0xFF00FF00         ; ... low bytes at odd addresses
fb_fill_go:
    or      %r1, %r2                ; one word: two rows of one strip
    ld.w    %r0, %r12
    ld.w    %r3, 704              ; words
fb_fill_word:
    ld.w    [%r0]+, %r1
    sub     %r3, 1
    jrne    fb_fill_word
    ret

; ---------------------------------------------------------------------------
; fb_plot_grey: sets some of the 8 pixels of a strip row to one grey level.
;   In:      %r4 = the row's address (fb_address's %r2), %r5 = which pixels
;            (bits 0-7, bit 0 leftmost), %r10 / %r11 = the grey level's
;            planes as masks: %r10 all ones when its high bit is set, else 0;
;            %r11 the same for its low bit (fb_grey_masks makes them)
;   Changes: %r6..%r9   Stack: -
; ---------------------------------------------------------------------------
fb_plot_grey:
    ld.w    %r6, %r5
    and     %r6, %r10
    ld.w    %r7, %r5
    and     %r7, %r11
    ; fall through to fb_plot8

; ---------------------------------------------------------------------------
; fb_plot8: sets some of the 8 pixels of a strip row to the planes given.
;   In:      %r4 = the row's address (its high plane byte; the low plane byte
;            follows), %r5 = which pixels (bits 0-7, bit 0 leftmost),
;            %r6 = their high plane bits, %r7 = their low plane bits (both 0
;            outside %r5). Bits 8-31 of the registers do not count.
;   Changes: %r8, %r9   Stack: -
; ---------------------------------------------------------------------------
fb_plot8:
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

; ---------------------------------------------------------------------------
; fb_grey_masks: grey level %r15 (0..3) -> plane masks for fb_plot_grey:
; %r10 = all ones when its high bit is set, else 0; %r11 the same for its
; low bit.   Changes: %r10, %r11   Stack: -
; ---------------------------------------------------------------------------
fb_grey_masks:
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
