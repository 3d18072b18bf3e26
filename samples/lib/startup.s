; ============================================================================
; lib/startup.s - machine set-up: trap table, interrupt controller, interrupts
; ============================================================================
;
; Calling conventions of the whole library (lib/*.s):
;   - arguments go in %r12..%r15, results come back in the registers each
;     routine names; a routine may change the registers it lists under
;     "Changes", and keeps every other register;
;   - every routine is entered with `call` and returns with `ret`, so it needs
;     a stack: 4 bytes for the return address plus what it lists under
;     "Stack";
;   - the internal labels of a routine start with the routine's name, so that
;     the files can be included together without clashes;
;   - the library keeps its variables in internal RAM from LIB_RAM (below) to
;     LIB_RAM_END, and lib/flash.s copies its writer to FLASH_WRITER_RAM:
;     a program keeps its own data out of those ranges.
;
; A program starts like this (see samples/template.s):
;       .include "lib/io_registers.inc"
;       .include "lib/startup.s"        ; and the other library files
;   start:
;       li      %r0, STACK_TOP          ; the processor starts without a stack
;       ld.w    %sp, %r0
;       ld.w    %r12, trap_table        ; the program's trap table, see below
;       call    machine_setup
;       ...
;
; A trap table is 72 words, the handler address of every trap number: 0 brk,
; 4 division by zero, 7 watchdog, 12-15 int; from 16 on the interrupt
; controller's sources, e.g. 23 = DMA channel 1 end (lib/sound.s's
; sound_block_done), 30 = 16-bit timer 0 compare B (lib/timer.s's frame_tick).
; `trap_ignore` below is a handler that returns at once, for the rest.

; Internal RAM is 8 KB at 0x0000, without wait cycles.
.equ STACK_TOP,         0x2000  ; the stack grows down from the top of RAM
.equ LIB_RAM,           0x0100  ; the library's variables: 0x0100..0x013F
.equ LIB_RAM_END,       0x0140

; ---------------------------------------------------------------------------
; machine_setup: moves the trap table and prepares the interrupt controller.
;   In:      %r12 = trap table address (4-byte aligned)
;   Out:     -
;   Changes: %r0, %r1
;   Stack:   -
;   Expects interrupts off (PSR.IE = 0, as after reset): the trap table base
;   is written in two halves.
; The trap table base register pair TTBR_L (bits 0-15) / TTBR_H (bits 16-31)
; of the bus control unit moves the table from 0x400 in internal RAM, where
; the processor looks after reset. RST_ONLY bit 0 = 1 makes writing a 1 to an
; interrupt factor flag clear it and leaves the other flags of the byte alone,
; which int_enable and the handlers of the library rely on.
; ---------------------------------------------------------------------------
machine_setup:
    ld.w    %r0, %r12
    ld.w    %r1, TTBR_L
    ld.h    [%r1], %r0
    srl     %r0, 8
    srl     %r0, 8
    ld.h    [%r1+TTBR_H-TTBR_L], %r0
    ld.w    %r0, RST_ONLY
    ld.w    %r1, 1
    ld.b    [%r0], %r1
    ret

; ---------------------------------------------------------------------------
; int_enable: lets one interrupt source through the interrupt controller.
;   In:      %r12 = the source's enable register (IEN_DMA, IEN_T16_01, ...)
;            %r13 = the source's bit in it (e.g. 0x02 for DMA channel 1 end)
;            %r14 = the source's priority register (PRI_HSD01, PRI_T16_01, ...)
;            %r15 = the priority level already moved into the source's field
;                   (e.g. 0x10: level 1 in bits 4-6; 0x02: level 2 in bits 0-2)
;   Out:     -
;   Changes: %r0
;   Stack:   -
; Clears a stale flag of the source first: its factor flag register lies 0x10
; above its enable register (ISR_DMA = IEN_DMA + 0x10, ...); machine_setup
; must have run. The level is ORed into the priority register, so the
; source's field must still be 0 (as after reset). The processor takes the
; interrupt only once PSR.IE is set (interrupts_on).
; ---------------------------------------------------------------------------
int_enable:
    ld.b    [%r12+0x10], %r13       ; clear the flag (RST_ONLY mode)
    ld.ub   %r0, [%r14]
    or      %r0, %r15
    ld.b    [%r14], %r0
    ld.ub   %r0, [%r12]
    or      %r0, %r13
    ld.b    [%r12], %r0
    ret

; ---------------------------------------------------------------------------
; interrupts_on: PSR.IE (bit 4) = 1 lets interrupts in; PSR.IL (bits 8-11)
; = 0 accepts every level from 1 up. The other PSR bits (flags) are cleared.
;   In: -   Out: -   Changes: %r0   Stack: -
; ---------------------------------------------------------------------------
interrupts_on:
    ld.w    %r0, 0x10
    ld.w    %psr, %r0
    ret

; ---------------------------------------------------------------------------
; trap_ignore: a trap handler that returns at once, for the trap table's
; unused entries.
; ---------------------------------------------------------------------------
trap_ignore:
    reti
