; ============================================================================
; lib/text.s - text in the 8 x 8 font, and numbers as text
; ============================================================================
; Needs lib/lcd.s and lib/font.s. Texts are 0-terminated ASCII; a character
; that the font lacks shows blank. They are drawn into the frame buffer at
; FB, one character per strip (8 pixels), the glyph's seven rows from the
; row given; the pixels between the glyph's strokes are left as they were.

; ---------------------------------------------------------------------------
; draw_text: a text in the font.
;   In:      %r12 = the text, %r13 = first strip (0..15), %r14 = top row
;            (0..81), %r15 = grey level 0..3
;   Out:     %r12 = its terminating 0, %r13 = the strip after the text
;   Changes: %r0..%r11
;   Stack:   4 bytes
; Characters that would fall beyond strip 15 are left out.
; ---------------------------------------------------------------------------
draw_text:
    call    fb_grey_masks
draw_text_char:
    ld.ub   %r0, [%r12]
    cmp     %r0, 0
    jreq    draw_text_done
    cmp     %r13, 16
    jrge    draw_text_skip          ; off the right edge
    call    text_glyph              ; %r1 = the glyph's rows
    call    fb_address              ; %r2 = frame buffer at (%r13, %r14)
    ld.w    %r3, 7                  ; rows per glyph
draw_text_row:
    ld.ub   %r5, [%r1]+             ; leftmost pixel in bit 7, as the font has it
    mirror  %r5, %r5                ; leftmost pixel in bit 0, as the LCD shows
    ld.w    %r4, %r2
    call    fb_plot_grey
    add     %r2, 2                  ; next row of the strip
    sub     %r3, 1
    jrne    draw_text_row
draw_text_skip:
    add     %r12, 1
    add     %r13, 1
    jp      draw_text_char
draw_text_done:
    ret

; ---------------------------------------------------------------------------
; draw_big_text: a text at twice the size: each character covers two strips
; and 14 rows.
;   In:      as draw_text; top row 0..74
;   Out:     %r12 = its terminating 0, %r13 = the strip after the text
;   Changes: %r0..%r11
;   Stack:   4 bytes
; Characters that would not fit left of strip 16 are left out.
; ---------------------------------------------------------------------------
draw_big_text:
    call    fb_grey_masks
draw_big_text_char:
    ld.ub   %r0, [%r12]
    cmp     %r0, 0
    jreq    draw_big_text_done
    cmp     %r13, 15
    jrge    draw_big_text_skip      ; off the right edge
    call    text_glyph
    call    fb_address
    ld.w    %r3, 7
draw_big_text_row:
    ld.ub   %r0, [%r1]+
    mirror  %r0, %r0                ; leftmost pixel in bit 0
    ld.w    %r5, %r0                ; left four pixels, each doubled
    and     %r5, 15
    ld.w    %r4, text_double_bits
    add     %r4, %r5
    ld.ub   %r5, [%r4]
    ld.w    %r4, %r2
    call    fb_plot_grey
    add     %r4, 2
    call    fb_plot_grey            ; the same pixels one row lower
    ld.w    %r5, %r0                ; right four pixels, into the next strip
    srl     %r5, 4
    ld.w    %r4, text_double_bits
    add     %r4, %r5
    ld.ub   %r5, [%r4]
    ld.w    %r4, %r2
    add     %r4, STRIP
    call    fb_plot_grey
    add     %r4, 2
    call    fb_plot_grey
    add     %r2, 4                  ; two rows down
    sub     %r3, 1
    jrne    draw_big_text_row
draw_big_text_skip:
    add     %r12, 1
    add     %r13, 2
    jp      draw_big_text_char
draw_big_text_done:
    ret

; ---------------------------------------------------------------------------
; text_glyph: the font entry of character %r0 -> %r1 = its seven rows.
; Characters that the font lacks get the blank rows of the table's end.
;   Changes: %r1, %r2   Stack: -
; ---------------------------------------------------------------------------
text_glyph:
    ld.w    %r1, font
text_glyph_next:
    ld.ub   %r2, [%r1]
    cmp     %r2, %r0
    jreq    text_glyph_found
    cmp     %r2, 0
    jreq    text_glyph_found
    add     %r1, 8
    jp      text_glyph_next
text_glyph_found:
    add     %r1, 1
    ret

; ---------------------------------------------------------------------------
; text_decimal: the decimal digits of a number, as a text that ends at a
; given place.
;   In:      %r12 = where the terminating 0 goes (the digits go in front of
;            it: up to 10 bytes), %r13 = the number (unsigned)
;   Out:     %r12 = the first digit
;   Changes: %r0, %r1, %r13, ALR, AHR
;   Stack:   4 bytes
; ---------------------------------------------------------------------------
text_decimal:
    ld.w    %r1, %r12
    ld.w    %r0, 0
    ld.b    [%r1], %r0
    ld.w    %r12, %r13
text_decimal_digit:
    call    divmod10
    add     %r13, 48                ; '0' + remainder
    sub     %r1, 1
    ld.b    [%r1], %r13
    cmp     %r12, 0
    jrne    text_decimal_digit
    ld.w    %r12, %r1
    ret

; ---------------------------------------------------------------------------
; text_two_digits: a number 0..99 as two digits (no terminating 0).
;   In:      %r12 = where they go, %r13 = the number
;   Out:     %r12 = past the two digits
;   Changes: %r0, %r1, %r13, ALR, AHR
;   Stack:   4 bytes
; ---------------------------------------------------------------------------
text_two_digits:
    ld.w    %r1, %r12
    ld.w    %r12, %r13
    call    divmod10
    add     %r12, 48
    ld.b    [%r1], %r12
    add     %r13, 48
    ld.b    [%r1+1], %r13
    ld.w    %r12, %r1
    add     %r12, 2
    ret

; ---------------------------------------------------------------------------
; divmod10: %r12 / 10 (unsigned): quotient in %r12, remainder in %r13.
;   Changes: %r0, ALR, AHR   Stack: -
; The processor divides by steps: div0u prepares an unsigned division of ALR
; by the register (AHR = 0), each div1 produces one quotient bit; after 32
; steps ALR holds the quotient and AHR the remainder.
; ---------------------------------------------------------------------------
divmod10:
    ld.w    %alr, %r12
    ld.w    %r13, 10
    div0u   %r13
    ld.w    %r0, 32
divmod10_step:
    div1    %r13
    sub     %r0, 1
    jrne    divmod10_step
    ld.w    %r12, %alr
    ld.w    %r13, %ahr
    ret

; Nibble -> byte with every pixel doubled (bit i -> bits 2i and 2i + 1), for
; draw_big_text.
text_double_bits:
    .byte   0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F
    .byte   0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF
    .align  2
