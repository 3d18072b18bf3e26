// Assembly snippets that drive the SST39VF flash chip's command sequences.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

// Word program of the value in %r6 at the flash address in %r5 (clobbers r1-r4).
inline std::string flash_program_r5_r6() {
  return "    li      %r1, 0xC0AAAA\n"  // word address 0x5555
         "    li      %r3, 0xC05554\n"  // word address 0x2AAA
         "    li      %r2, 0xAA\n    ld.h    [%r1], %r2\n"
         "    li      %r4, 0x55\n    ld.h    [%r3], %r4\n"
         "    li      %r2, 0xA0\n    ld.h    [%r1], %r2\n"
         "    ld.h    [%r5], %r6\n";
}

// Sector erase (4 KiB) of the sector holding the flash address in %r5 (clobbers r1-r4).
inline std::string flash_erase_sector_r5() {
  return "    li      %r1, 0xC0AAAA\n"
         "    li      %r3, 0xC05554\n"
         "    li      %r2, 0xAA\n    ld.h    [%r1], %r2\n"
         "    li      %r4, 0x55\n    ld.h    [%r3], %r4\n"
         "    li      %r2, 0x80\n    ld.h    [%r1], %r2\n"
         "    li      %r2, 0xAA\n    ld.h    [%r1], %r2\n"
         "    ld.h    [%r3], %r4\n"
         "    li      %r2, 0x30\n    ld.h    [%r5], %r2\n";
}

// A boot counter at flash address 0xC10000: read it (erased = 0), add one,
// erase its sector and program the new value; then wait for interrupts forever.
inline std::string boot_counter_program() {
  return "start:\n"
         "    li      %r5, 0xC10000\n"
         "    ld.uh   %r6, [%r5]\n"
         "    li      %r7, 0xFFFF\n"
         "    cmp     %r6, %r7\n"
         "    jrne    known\n"
         "    ld.w    %r6, 0\n"
         "known:\n"
         "    add     %r6, 1\n" +
         flash_erase_sector_r5() + flash_program_r5_r6() +
         "idle:\n    halt\n    jp      idle\n";
}

}  // namespace tavik
