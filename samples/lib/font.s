; ============================================================================
; lib/font.s - a small font: space, ! - . / 0-9 : and A-Z
; ============================================================================
; Per character its ASCII code, then seven rows of five pixels (bits 6..2,
; leftmost pixel in bit 6: the rows read as the picture). A code of 0 ends
; the table; its blank rows stand in for missing characters (text_glyph in
; lib/text.s). Each entry is 8 bytes; more characters go anywhere before
; the end.
font:
    .byte   32                    ; ' '
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   33                    ; '!'
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00000000
    .byte   0b00010000
    .byte   45                    ; '-'
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b01111100
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   46                    ; '.'
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00000000
    .byte   0b00110000
    .byte   0b00110000
    .byte   47                    ; '/'
    .byte   0b00000000
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b01000000
    .byte   0b00000000
    .byte   48                    ; '0'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01001100
    .byte   0b01010100
    .byte   0b01100100
    .byte   0b01000100
    .byte   0b00111000
    .byte   49                    ; '1'
    .byte   0b00010000
    .byte   0b00110000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00111000
    .byte   50                    ; '2'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b01111100
    .byte   51                    ; '3'
    .byte   0b01111100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00001000
    .byte   0b00000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   52                    ; '4'
    .byte   0b00001000
    .byte   0b00011000
    .byte   0b00101000
    .byte   0b01001000
    .byte   0b01111100
    .byte   0b00001000
    .byte   0b00001000
    .byte   53                    ; '5'
    .byte   0b01111100
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b00000100
    .byte   0b00000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   54                    ; '6'
    .byte   0b00011000
    .byte   0b00100000
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   55                    ; '7'
    .byte   0b01111100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b00100000
    .byte   0b00100000
    .byte   56                    ; '8'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   57                    ; '9'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00110000
    .byte   58                    ; ':'
    .byte   0b00000000
    .byte   0b00110000
    .byte   0b00110000
    .byte   0b00000000
    .byte   0b00110000
    .byte   0b00110000
    .byte   0b00000000
    .byte   65                    ; 'A'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   66                    ; 'B'
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   67                    ; 'C'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000100
    .byte   0b00111000
    .byte   68                    ; 'D'
    .byte   0b01110000
    .byte   0b01001000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01001000
    .byte   0b01110000
    .byte   69                    ; 'E'
    .byte   0b01111100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111100
    .byte   70                    ; 'F'
    .byte   0b01111100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   71                    ; 'G'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000000
    .byte   0b01011100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111100
    .byte   72                    ; 'H'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   73                    ; 'I'
    .byte   0b00111000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00111000
    .byte   74                    ; 'J'
    .byte   0b00011100
    .byte   0b00001000
    .byte   0b00001000
    .byte   0b00001000
    .byte   0b00001000
    .byte   0b01001000
    .byte   0b00110000
    .byte   75                    ; 'K'
    .byte   0b01000100
    .byte   0b01001000
    .byte   0b01010000
    .byte   0b01100000
    .byte   0b01010000
    .byte   0b01001000
    .byte   0b01000100
    .byte   76                    ; 'L'
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01111100
    .byte   77                    ; 'M'
    .byte   0b01000100
    .byte   0b01101100
    .byte   0b01010100
    .byte   0b01010100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   78                    ; 'N'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01100100
    .byte   0b01010100
    .byte   0b01001100
    .byte   0b01000100
    .byte   0b01000100
    .byte   79                    ; 'O'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   80                    ; 'P'
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b01000000
    .byte   81                    ; 'Q'
    .byte   0b00111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01010100
    .byte   0b01001000
    .byte   0b00110100
    .byte   82                    ; 'R'
    .byte   0b01111000
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01111000
    .byte   0b01010000
    .byte   0b01001000
    .byte   0b01000100
    .byte   83                    ; 'S'
    .byte   0b00111100
    .byte   0b01000000
    .byte   0b01000000
    .byte   0b00111000
    .byte   0b00000100
    .byte   0b00000100
    .byte   0b01111000
    .byte   84                    ; 'T'
    .byte   0b01111100
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   85                    ; 'U'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00111000
    .byte   86                    ; 'V'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00101000
    .byte   0b00010000
    .byte   87                    ; 'W'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01010100
    .byte   0b01010100
    .byte   0b01010100
    .byte   0b00101000
    .byte   88                    ; 'X'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00101000
    .byte   0b00010000
    .byte   0b00101000
    .byte   0b01000100
    .byte   0b01000100
    .byte   89                    ; 'Y'
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b01000100
    .byte   0b00101000
    .byte   0b00010000
    .byte   0b00010000
    .byte   0b00010000
    .byte   90                    ; 'Z'
    .byte   0b01111100
    .byte   0b00000100
    .byte   0b00001000
    .byte   0b00010000
    .byte   0b00100000
    .byte   0b01000000
    .byte   0b01111100
    .byte   0                       ; end of the font
    .byte   0, 0, 0, 0, 0, 0, 0
    .align  2
