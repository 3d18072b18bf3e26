; ============================================================================
; lib/flash.s - erasing and programming the flash chip
; ============================================================================
; Needs lib/startup.s. Uses internal RAM from FLASH_WRITER_RAM for a copy of
; its writer (about 150 bytes).
;
; Flash is at 0xC00000 (the program's own image; 4 KB sectors). An erased
; byte reads 0xFF. Program a halfword only once after its sector's erase (the
; chip's programming can only be relied on to turn 1 bits into 0 bits), so
; a halfword that is to change is erased with its whole sector first. While the
; chip erases or programs it cannot be read, so the processor must not fetch
; instructions or trap vectors from it: flash_erase_sector and flash_write
; copy the command sequences to internal RAM, turn interrupts off, call the
; copy there and restore the PSR afterwards.
; Sectors below the end of the program's image hold the program itself: keep
; saved data in a sector of its own above it (e.g. the last one).

.equ FLASH_WRITER_RAM,  0x1000   ; where the writer is copied to run

; ---------------------------------------------------------------------------
; flash_erase_sector: erases the 4 KB sector holding an address.
;   In:      %r12 = an address in the sector
;   Out:     %r10 = 0 when the sector reads erased, 1 when the chip did not
;            finish (after a million reads)
;   Changes: %r0..%r6, %r10
;   Stack:   8 bytes
; ---------------------------------------------------------------------------
flash_erase_sector:
    ld.w    %r10, flash_writer_erase - flash_writer
    jp      flash_run

; ---------------------------------------------------------------------------
; flash_write: programs halfwords into erased flash.
;   In:      %r12 = flash address (even), %r13 = the data (even address),
;            %r14 = byte count (even; 0 writes nothing)
;   Out:     %r10 = 0 when every halfword reads back as written, 1 when one
;            did not (the rest were not written)
;   Changes: %r0..%r6, %r10
;   Stack:   8 bytes
; ---------------------------------------------------------------------------
flash_write:
    ld.w    %r10, 0
    cmp     %r14, 0
    jreq    flash_write_nothing
    ld.w    %r10, flash_writer_program - flash_writer
    jp      flash_run
flash_write_nothing:
    ret

; Copies the writer to FLASH_WRITER_RAM and calls its entry at offset %r10
; with interrupts off.
flash_run:
    ld.w    %r0, flash_writer
    ld.w    %r1, FLASH_WRITER_RAM
    ld.w    %r2, flash_writer_end
flash_run_copy:
    ld.uh   %r3, [%r0]+
    ld.h    [%r1]+, %r3
    cmp     %r0, %r2
    jrult   flash_run_copy
    ld.w    %r0, %psr
    pushn   %r0                     ; the PSR as it was
    ld.w    %r1, 0x10
    not     %r1, %r1
    and     %r0, %r1                ; IE off
    ld.w    %psr, %r0
    ld.w    %r0, FLASH_WRITER_RAM
    add     %r0, %r10
    call    %r0
    popn    %r0
    ld.w    %psr, %r0
    ret

; The writer: copied to internal RAM by flash_run and run there, so it uses
; only relative branches and calls nothing in flash. The chip takes commands
; as halfword writes of "unlock" cycles - 0xAA at word address 0x5555, 0x55
; at word address 0x2AAA (byte offsets 0xAAAA and 0x5554 from the chip's
; start) - followed by the command. Both entries return %r10 = 0 or 1.
    .align  2
flash_writer:
flash_writer_erase:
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
    ld.w    %r10, 0
flash_writer_erase_wait:
    ld.uh   %r4, [%r12]
    cmp     %r4, %r5
    jreq    flash_writer_erase_done
    sub     %r6, 1
    jrne    flash_writer_erase_wait
    ld.w    %r10, 1                 ; not erased
flash_writer_erase_done:
    ret

flash_writer_program:
    li      %r0, 0xC0AAAA           ; word address 0x5555
    li      %r1, 0xC05554           ; word address 0x2AAA
    ld.w    %r2, 0xAA
    ld.w    %r3, 0x55
    ld.w    %r10, 0
flash_writer_program_next:
    ; Word program: AA, 55, A0 (program), then the value at its address.
    ld.uh   %r5, [%r13]
    ld.h    [%r0], %r2
    ld.h    [%r1], %r3
    ld.w    %r4, 0xA0
    ld.h    [%r0], %r4
    ld.h    [%r12], %r5
    li      %r6, 1000000
flash_writer_program_wait:
    ld.uh   %r4, [%r12]             ; done when the value reads back
    cmp     %r4, %r5
    jreq    flash_writer_program_done
    sub     %r6, 1
    jrne    flash_writer_program_wait
    ld.w    %r10, 1                 ; it did not
    ret
flash_writer_program_done:
    add     %r12, 2
    add     %r13, 2
    sub     %r14, 2
    jrgt    flash_writer_program_next
    ret
flash_writer_end:
