// What the converters throw: one line, printed as "tavik-conv: <what>".
#pragma once

#include <stdexcept>
#include <string>

namespace tavik {

namespace tavik_conv {

struct Error : std::runtime_error {
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tavik_conv

}  // namespace tavik
