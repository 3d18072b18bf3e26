; ============================================================================
; lib/sprite.s - sprites drawn into the frame buffer
; ============================================================================
; Needs lib/startup.s (LIB_RAM) and lib/lcd.s.
;
; A sprite is a picture of w x h pixels in four greys, in the layout that
; `tavik-conv picture --layout sprite [--mask]` writes. With B = ceil(w / 8),
; each row from the top is: with a mask, B mask bytes (a 1 where the sprite
; covers the background; pixels outside it are left as they were), then
; always B bytes of the high bit plane and B bytes of the low bit plane. Bit
; b of byte j is pixel 8j + b of the row: bit 0 is the leftmost pixel, as in
; the frame buffer. A grey level is 2 x high + low (0 white .. 3 black). No
; header: the width, the height and whether there is a mask are given to
; draw_sprite. Bits past the width in a row's last byte are not drawn.

.equ SPRITE_BYTES,      LIB_RAM + 0x20  ; bytes per plane row, B = ceil(w / 8)
.equ SPRITE_LAST,       LIB_RAM + 0x24  ; pixels of a row's last byte (bit 0 leftmost)
.equ SPRITE_STRIP,      LIB_RAM + 0x28  ; strip of the first column (may be < 0)
.equ SPRITE_REST,       LIB_RAM + 0x2C  ; a row's length less B: from the end of
                                        ; its high plane to the next row's

; ---------------------------------------------------------------------------
; draw_sprite: a sprite at (x, y) into the frame buffer at FB, clipped at
; the edges of the screen.
;   In:      %r12 = the sprite, %r13 = x, %r14 = y (signed: a sprite may
;            hang over any edge), %r15 = width (bits 0-7, 1..255) + height
;            x 256 (bits 8-15), + 0x10000 when its rows start with mask
;            bytes (without a mask every pixel is drawn)
;   Out:     -
;   Changes: %r0..%r15, ALR
;   Stack:   8 bytes
; ---------------------------------------------------------------------------
draw_sprite:
    ld.w    %r0, %r15
    and     %r0, 0xFF
    add     %r0, 7
    srl     %r0, 3                  ; B = ceil(w / 8)
    ld.w    %r2, SPRITE_BYTES
    ld.w    [%r2], %r0
    ld.w    %r11, 0                 ; no mask: a row is 2B bytes ...
    ld.w    %r2, %r0
    ld.w    %r3, %r15
    srl     %r3, 8
    srl     %r3, 8
    and     %r3, 1
    jreq    draw_sprite_rest
    ld.w    %r11, %r12              ; ... or a mask first, and 3B bytes
    add     %r12, %r0               ; %r12: the high plane, %r11: the mask
    add     %r2, %r0
draw_sprite_rest:
    ld.w    %r1, SPRITE_REST
    ld.w    [%r1], %r2
    ld.w    %r0, %r15
    and     %r0, 7                  ; pixels in the last byte (0: eight)
    ld.w    %r1, 1
    sll     %r1, %r0
    sub     %r1, 1                  ; the leftmost ones, bit 0 leftmost
    and     %r1, 0xFF
    jrne    draw_sprite_last
    ld.w    %r1, 0xFF
draw_sprite_last:
    ld.w    %r2, SPRITE_LAST
    ld.w    [%r2], %r1
    ld.w    %r10, %r13
    and     %r10, 7                 ; pixel offset inside the strip
    sra     %r13, 3
    ld.w    %r2, SPRITE_STRIP
    ld.w    [%r2], %r13
    srl     %r15, 8
    and     %r15, 0xFF              ; rows left
draw_sprite_row:
    cmp     %r15, 0
    jreq    draw_sprite_done
    ld.w    %r0, SPRITE_BYTES
    ld.w    %r3, [%r0]              ; %r3: B
    cmp     %r14, 0
    jrlt    draw_sprite_skip_row    ; above the screen
    cmp     %r14, 88
    jrge    draw_sprite_skip_row    ; below it
    ld.w    %r0, SPRITE_STRIP
    ld.w    %r13, [%r0]
    ld.w    %r1, %r3                ; bytes left in this row
draw_sprite_byte:
    ld.ub   %r6, [%r12]             ; high plane
    ld.w    %r0, %r12
    add     %r0, %r3
    ld.ub   %r7, [%r0]              ; low plane, B bytes on
    ld.w    %r5, 0xFF
    cmp     %r11, 0
    jreq    draw_sprite_opaque
    ld.ub   %r5, [%r11]             ; the mask
draw_sprite_opaque:
    cmp     %r1, 1
    jrne    draw_sprite_not_last
    ld.w    %r0, SPRITE_LAST
    ld.w    %r0, [%r0]
    and     %r5, %r0
draw_sprite_not_last:
    and     %r6, %r5
    and     %r7, %r5
    sll     %r5, %r10               ; spread over two strips
    sll     %r6, %r10
    sll     %r7, %r10
    call    draw_sprite_plot        ; the left part
    srl     %r5, 8
    srl     %r6, 8
    srl     %r7, 8
    add     %r13, 1
    call    draw_sprite_plot        ; the right part
    add     %r12, 1
    cmp     %r11, 0
    jreq    draw_sprite_no_mask
    add     %r11, 1
draw_sprite_no_mask:
    sub     %r1, 1
    jrne    draw_sprite_byte
    ld.w    %r3, 0                  ; B bytes are behind already
draw_sprite_skip_row:
    add     %r12, %r3               ; past the high plane,
    ld.w    %r0, SPRITE_REST
    ld.w    %r0, [%r0]
    add     %r12, %r0               ; to the next row's
    cmp     %r11, 0
    jreq    draw_sprite_next_row
    add     %r11, %r3               ; the same for the mask
    add     %r11, %r0
draw_sprite_next_row:
    add     %r14, 1
    sub     %r15, 1
    jp      draw_sprite_row
draw_sprite_done:
    ret

; The pixels %r5 / planes %r6, %r7 (bits 0-7) at strip %r13, row %r14, when
; the strip is on the screen and a pixel is to be drawn. Changes %r2, %r4,
; %r8, %r9.
draw_sprite_plot:
    cmp     %r13, 0
    jrlt    draw_sprite_plot_done
    cmp     %r13, 16
    jrge    draw_sprite_plot_done
    ld.w    %r4, %r5
    and     %r4, 0xFF
    jreq    draw_sprite_plot_done
    call    fb_address
    ld.w    %r4, %r2
    call    fb_plot8
draw_sprite_plot_done:
    ret
