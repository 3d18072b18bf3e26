// Input scripts for tavik-run: which buttons are held from which frame on.
//
//   # comment
//   0    none
//   60   right a        <- from frame 60 on, right and A are held
//   90   -              <- nothing held ("none" and "-" both mean no buttons)
//
// Each line is a frame number followed by the buttons held from that frame on
// (up down left right a b start select, any case, separated by blanks or '+').
// Frame numbers must not decrease.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

struct InputStep {
  uint64_t frame = 0;
  uint16_t buttons = 0;  // bit i = libretro joypad id i
};

struct InputScript {
  std::vector<InputStep> steps;
  // Buttons held during `frame` (0 before the first step).
  uint16_t buttons_at(uint64_t frame) const;
};

// Parses a script; on failure returns false and sets `error` to
// "line N: problem".
bool parse_input_script(std::string_view text, InputScript& out, std::string& error);

}  // namespace tavik
