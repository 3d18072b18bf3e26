; The bundled sample: for now, a program that waits for interrupts forever.
start:
    halt
    jp      start
