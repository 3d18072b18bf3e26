; ============================================================================
; lib/sprite.s - sprites drawn into the frame buffer
; ============================================================================
; Needs lib/startup.s (LIB_RAM) and lib/lcd.s.
;
; A sprite is a picture of w x h pixels in four greys, row-planar: per row,
; ceil(w / 8) bytes of the low bit plane, then ceil(w / 8) bytes of the high
; bit plane; in each byte the most significant bit is the leftmost pixel. No
; header: the width and height are given to draw_sprite. A grey level is
; 2 x high + low (0 white .. 3 black), as in the frame buffer.
; A mask, when there is one, has the same layout with one plane: per row
; ceil(w / 8) bytes, a 1 where the sprite covers the background; pixels
; outside it are left as they were.
; Bits past the width in a row's last byte are not drawn.
; draw_sprite_hl draws the other layout, the one `tavik-conv` writes: per row
; [mask], high plane, low plane, leftmost pixel in bit 0.

.equ SPRITE_BYTES,      LIB_RAM + 0x20  ; bytes per plane row, ceil(w / 8)
.equ SPRITE_LAST,       LIB_RAM + 0x24  ; pixels of a row's last byte (bit 0 leftmost)
.equ SPRITE_STRIP,      LIB_RAM + 0x28  ; strip of the first column (may be < 0)
.equ SPRITE_LOW,        LIB_RAM + 0x2C  ; offset of the low plane in a row
.equ SPRITE_HIGH,       LIB_RAM + 0x30  ; offset of the high plane in a row
.equ SPRITE_REST,       LIB_RAM + 0x34  ; from a row's first byte + ceil(w / 8) to the next row
.equ SPRITE_MASK_REST,  LIB_RAM + 0x38  ; the same for the mask
.equ SPRITE_MIRROR,     LIB_RAM + 0x3C  ; 1: leftmost pixel in bit 7

; ---------------------------------------------------------------------------
; draw_sprite: a sprite at (x, y) into the frame buffer at FB, clipped at
; the edges of the screen.
;   In:      %r12 = the sprite, %r13 = x, %r14 = y (signed: a sprite may
;            hang over any edge), %r15 = width (bits 0-7, 1..255) + height
;            x 256 (bits 8-15), %r11 = its mask, or 0: every pixel drawn
;   Out:     -
;   Changes: %r0..%r15, ALR
;   Stack:   8 bytes
; ---------------------------------------------------------------------------
draw_sprite:
    ld.w    %r0, %r15
    and     %r0, 0xFF
    add     %r0, 7
    srl     %r0, 3                  ; B = ceil(w / 8)
    ld.w    %r1, SPRITE_LOW
    ld.w    %r2, 0
    ld.w    [%r1], %r2              ; low plane first,
    ld.w    %r1, SPRITE_HIGH
    ld.w    [%r1], %r0              ; then the high plane
    ld.w    %r1, SPRITE_REST
    ld.w    [%r1], %r0              ; a row is 2B bytes
    ld.w    %r1, SPRITE_MASK_REST
    ld.w    [%r1], %r2              ; a mask row B bytes
    ld.w    %r1, SPRITE_MIRROR
    ld.w    %r2, 1
    ld.w    [%r1], %r2
    jp      sprite_draw

; ---------------------------------------------------------------------------
; draw_sprite_hl: the same for a sprite in the frame buffer's own bit order,
; as `tavik-conv picture --layout sprite` writes it: per row, with a mask,
; ceil(w / 8) mask bytes, then always ceil(w / 8) bytes of the high plane and
; ceil(w / 8) bytes of the low plane; bit 0 of a byte is its leftmost pixel.
;   In:      %r12 = the sprite, %r13 = x, %r14 = y, %r15 = width + height
;            x 256 as for draw_sprite, + 0x10000 when its rows hold a mask
;   Out:     -
;   Changes: %r0..%r15, ALR
;   Stack:   8 bytes
; ---------------------------------------------------------------------------
draw_sprite_hl:
    ld.w    %r0, %r15
    and     %r0, 0xFF
    add     %r0, 7
    srl     %r0, 3                  ; B
    ld.w    %r11, 0                 ; no mask ...
    ld.w    %r2, 0                  ; offset of the high plane
    ld.w    %r3, %r15
    srl     %r3, 8
    srl     %r3, 8
    and     %r3, 1
    jreq    draw_sprite_hl_planes
    ld.w    %r11, %r12              ; ... or a mask at the start of each row
    ld.w    %r2, %r0
draw_sprite_hl_planes:
    ld.w    %r1, SPRITE_HIGH
    ld.w    [%r1], %r2
    add     %r2, %r0
    ld.w    %r1, SPRITE_LOW
    ld.w    [%r1], %r2              ; the low plane after the high one
    ld.w    %r1, SPRITE_REST        ; the row's length less B
    ld.w    [%r1], %r2
    ld.w    %r1, SPRITE_MASK_REST   ; the same for the mask
    ld.w    [%r1], %r2
    ld.w    %r1, SPRITE_MIRROR
    ld.w    %r2, 0
    ld.w    [%r1], %r2
    ; fall through to sprite_draw

; The drawing of both: SPRITE_LOW, SPRITE_HIGH, SPRITE_REST, SPRITE_MASK_REST
; and SPRITE_MIRROR are set, %r0 = B, the arguments as they came.
sprite_draw:
    ld.w    %r2, SPRITE_BYTES
    ld.w    [%r2], %r0
    ld.w    %r0, %r15
    and     %r0, 7                  ; pixels in the last byte (0: eight)
    ld.w    %r1, 1
    sll     %r1, %r0
    sub     %r1, 1                  ; the leftmost ones, bit 0 leftmost
    and     %r1, 0xFF
    jrne    sprite_draw_last
    ld.w    %r1, 0xFF
sprite_draw_last:
    ld.w    %r2, SPRITE_LAST
    ld.w    [%r2], %r1
    ld.w    %r10, %r13
    and     %r10, 7                 ; pixel offset inside the strip
    sra     %r13, 3
    ld.w    %r2, SPRITE_STRIP
    ld.w    [%r2], %r13
    srl     %r15, 8
    and     %r15, 0xFF              ; rows left
sprite_draw_row:
    cmp     %r15, 0
    jreq    sprite_draw_done
    ld.w    %r0, SPRITE_BYTES
    ld.w    %r3, [%r0]              ; %r3: B
    cmp     %r14, 0
    jrlt    sprite_draw_skip_row    ; above the screen
    cmp     %r14, 88
    jrge    sprite_draw_skip_row    ; below it
    ld.w    %r0, SPRITE_STRIP
    ld.w    %r13, [%r0]
    ld.w    %r1, %r3                ; bytes left in this row
sprite_draw_byte:
    ld.w    %r0, SPRITE_HIGH
    ld.w    %r0, [%r0]
    add     %r0, %r12
    ld.ub   %r6, [%r0]              ; high plane
    ld.w    %r0, SPRITE_LOW
    ld.w    %r0, [%r0]
    add     %r0, %r12
    ld.ub   %r7, [%r0]              ; low plane
    ld.w    %r5, 0xFF
    cmp     %r11, 0
    jreq    sprite_draw_opaque
    ld.ub   %r5, [%r11]             ; the mask
sprite_draw_opaque:
    ld.w    %r0, SPRITE_MIRROR
    ld.w    %r0, [%r0]
    cmp     %r0, 0
    jreq    sprite_draw_lsb
    mirror  %r5, %r5                ; leftmost pixel in bit 0
    mirror  %r6, %r6
    mirror  %r7, %r7
sprite_draw_lsb:
    cmp     %r1, 1
    jrne    sprite_draw_not_last
    ld.w    %r0, SPRITE_LAST
    ld.w    %r0, [%r0]
    and     %r5, %r0
sprite_draw_not_last:
    and     %r6, %r5
    and     %r7, %r5
    sll     %r5, %r10               ; spread over two strips
    sll     %r6, %r10
    sll     %r7, %r10
    call    sprite_draw_plot        ; the left part
    srl     %r5, 8
    srl     %r6, 8
    srl     %r7, 8
    add     %r13, 1
    call    sprite_draw_plot        ; the right part
    add     %r12, 1
    cmp     %r11, 0
    jreq    sprite_draw_no_mask
    add     %r11, 1
sprite_draw_no_mask:
    sub     %r1, 1
    jrne    sprite_draw_byte
    ld.w    %r3, 0                  ; B bytes are behind already
sprite_draw_skip_row:
    add     %r12, %r3               ; to the next row
    ld.w    %r0, SPRITE_REST
    ld.w    %r0, [%r0]
    add     %r12, %r0
    cmp     %r11, 0
    jreq    sprite_draw_next_row
    add     %r11, %r3
    ld.w    %r0, SPRITE_MASK_REST
    ld.w    %r0, [%r0]
    add     %r11, %r0
sprite_draw_next_row:
    add     %r14, 1
    sub     %r15, 1
    jp      sprite_draw_row
sprite_draw_done:
    ret

; The pixels %r5 / planes %r6, %r7 (bits 0-7) at strip %r13, row %r14, when
; the strip is on the screen and a pixel is to be drawn. Changes %r2, %r4,
; %r8, %r9.
sprite_draw_plot:
    cmp     %r13, 0
    jrlt    sprite_draw_plot_done
    cmp     %r13, 16
    jrge    sprite_draw_plot_done
    ld.w    %r4, %r5
    and     %r4, 0xFF
    jreq    sprite_draw_plot_done
    call    fb_address
    ld.w    %r4, %r2
    call    fb_plot8
sprite_draw_plot_done:
    ret
