// Names of the IO registers for the debugger's commands (watch, x): the
// halfword registers of the timers, DMA channels, interrupt controller, clock
// timer, serial interface 3 and bus control unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The address of a register name (any case), e.g. "T16_TC0" -> 0x48184.
std::optional<uint32_t> io_register_address(const std::string& name);
// The name of the halfword register at an even IO address, or "".
std::string io_register_name(uint32_t address);
