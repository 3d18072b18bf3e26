; ============================================================================
; lib/keys.s - the keys
; ============================================================================
; Needs lib/startup.s (LIB_RAM).

; Keys as keys_read returns them (1 = held / pressed)
.equ KEY_RIGHT,         0x01
.equ KEY_LEFT,          0x02
.equ KEY_DOWN,          0x04
.equ KEY_UP,            0x08
.equ KEY_B,             0x10
.equ KEY_A,             0x20
.equ KEY_SELECT,        0x40
.equ KEY_START,         0x80

.equ KEYS_HELD,         LIB_RAM + 0x04  ; the keys held at the last keys_read

; ---------------------------------------------------------------------------
; keys_read: the keys held now, and those pressed since the last call.
;   In:      -
;   Out:     %r12 = keys held now (KEY_*)
;            %r13 = keys pressed since the last call: held now, not then
;   Changes: %r0
;   Stack:   -
; Call it once per frame. keys_reset forgets the keys of the last call (the
; first call after it sees every held key as pressed); internal RAM keeps its
; contents across a reset, so call keys_reset at start-up.
; The keys are two input ports, a key reading 0 while it is held: K6_D bit 0
; right, 1 left, 2 down, 3 up, 4 B, 5 A; K5_D bit 3 SELECT, bit 4 START.
; ---------------------------------------------------------------------------
keys_read:
    ld.w    %r0, K6_D
    ld.ub   %r12, [%r0]
    not     %r12, %r12
    and     %r12, 0x3F
    ld.w    %r0, K5_D
    ld.ub   %r13, [%r0]
    not     %r13, %r13
    and     %r13, 0x18
    sll     %r13, 3                 ; SELECT, START to bits 6, 7
    or      %r12, %r13              ; held now
    ld.w    %r0, KEYS_HELD
    ld.w    %r13, [%r0]
    ld.w    [%r0], %r12
    not     %r13, %r13
    and     %r13, %r12              ; pressed since the last call
    ret

; ---------------------------------------------------------------------------
; keys_reset: no key counts as held.   Changes: %r0, %r1   Stack: -
; ---------------------------------------------------------------------------
keys_reset:
    ld.w    %r0, KEYS_HELD
    ld.w    %r1, 0
    ld.w    [%r0], %r1
    ret
