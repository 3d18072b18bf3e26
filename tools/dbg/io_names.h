// Names of the IO registers for the debugger's commands (watch, x): the
// machine's own register table (peripherals/io_registers.h), the names guest
// programs use from samples/lib/io_registers.inc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik {

// The address of a register name (any case), e.g. "T16_TC0" -> 0x48184.
std::optional<uint32_t> io_register_address(const std::string& name);
// The names of the registers in the halfword at an IO address ("T16_TC0", or
// two byte registers as "T8_CTL0/T8_RLD0"), or "".
std::string io_register_name(uint32_t address);

}  // namespace tavik
