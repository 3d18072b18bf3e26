// The IO registers the machine models, named once: address, width and the
// long name from the chip's register tables. Peripherals attach their handlers
// at these names, tests address them by name, and guest programs get the same
// names from samples/lib/io_registers.inc (a test keeps that file equal to
// this table).
//
// Most registers are bytes; the bus routes IO by halfword, so a peripheral
// registers one handler per even address and a byte register at an odd
// address is reached through halfword(name). A few addresses inside the
// register blocks do nothing but store or read 0 and stay unnamed: 0x4026E-
// 0x4026F, 0x40278-0x4027F and 0x40288-0x4029E of the interrupt controller,
// 0x402CB and 0x402D3/7/B/F of the ports (stored only), 0x4812C, 0x48138 and
// 0x4813A of the bus control unit (read 0).
#pragma once

#include <array>
#include <cstdint>

// One row per register, in address order:
//   R(name, address, width in bits, long name)
#define TAVIK_IO_REGISTERS(R) \
  R(T8_CS45,     0x40140,  8, "8-bit timer 4/5 clock select register (stored only)") \
  R(T8_CC45,     0x40145,  8, "8-bit timer 4/5 clock control register (stored only)") \
  R(T8_CS,       0x40146,  8, "8-bit timer clock select register (bit n: 8-bit timer n at the CPU clock)") \
  R(T16_CC0,     0x40147,  8, "16-bit timer 0 clock control register") \
  R(T16_CC1,     0x40148,  8, "16-bit timer 1 clock control register") \
  R(T16_CC2,     0x40149,  8, "16-bit timer 2 clock control register") \
  R(T16_CC3,     0x4014A,  8, "16-bit timer 3 clock control register") \
  R(T16_CC4,     0x4014B,  8, "16-bit timer 4 clock control register") \
  R(T16_CC5,     0x4014C,  8, "16-bit timer 5 clock control register") \
  R(T8_CC01,     0x4014D,  8, "8-bit timer 0/1 clock control register") \
  R(T8_CC23,     0x4014E,  8, "8-bit timer 2/3 clock control register") \
  R(CT_CTL,      0x40151,  8, "clock timer run/hold register") \
  R(CT_INT,      0x40152,  8, "clock timer interrupt control register (stored only)") \
  R(CT_DIV,      0x40153,  8, "clock timer divider register (256 Hz, read only)") \
  R(CT_SEC,      0x40154,  8, "clock timer second register (read only)") \
  R(CT_MIN,      0x40155,  8, "clock timer minute register") \
  R(CT_HOUR,     0x40156,  8, "clock timer hour register") \
  R(CT_DAYL,     0x40157,  8, "clock timer day register, bits 0-7") \
  R(CT_DAYH,     0x40158,  8, "clock timer day register, bits 8-15") \
  R(CT_CMP_MIN,  0x40159,  8, "clock timer minute comparison register (stored only)") \
  R(CT_CMP_HOUR, 0x4015A,  8, "clock timer hour comparison register (stored only)") \
  R(CT_CMP_DAY,  0x4015B,  8, "clock timer day comparison register (stored only)") \
  R(T8_CTL0,     0x40160,  8, "8-bit timer 0 control register") \
  R(T8_RLD0,     0x40161,  8, "8-bit timer 0 reload data register") \
  R(T8_CNT0,     0x40162,  8, "8-bit timer 0 counter data register (read only)") \
  R(T8_CTL1,     0x40164,  8, "8-bit timer 1 control register") \
  R(T8_RLD1,     0x40165,  8, "8-bit timer 1 reload data register") \
  R(T8_CNT1,     0x40166,  8, "8-bit timer 1 counter data register (read only)") \
  R(T8_CTL2,     0x40168,  8, "8-bit timer 2 control register") \
  R(T8_RLD2,     0x40169,  8, "8-bit timer 2 reload data register") \
  R(T8_CNT2,     0x4016A,  8, "8-bit timer 2 counter data register (read only)") \
  R(T8_CTL3,     0x4016C,  8, "8-bit timer 3 control register") \
  R(T8_RLD3,     0x4016D,  8, "8-bit timer 3 reload data register") \
  R(T8_CNT3,     0x4016E,  8, "8-bit timer 3 counter data register (read only)") \
  R(WD_WP,       0x40170,  8, "watchdog write-protect register (stored only)") \
  R(WD_EN,       0x40171,  8, "watchdog enable register (bit 1: enable)") \
  R(PWR_CTL,     0x40180,  8, "power control register (bits 6-7: CPU clock divider)") \
  R(TXD3,        0x401F5,  8, "serial interface 3 transmit data register") \
  R(STATUS3,     0x401F7,  8, "serial interface 3 status register (bit 1: transmit buffer empty)") \
  R(CTL3,        0x401F8,  8, "serial interface 3 control register (stored only)") \
  R(IRDA3,       0x401F9,  8, "serial interface 3 IrDA register (stored only)") \
  R(PRI_P01,     0x40260,  8, "port input 0/1 interrupt priority register") \
  R(PRI_P23,     0x40261,  8, "port input 2/3 interrupt priority register") \
  R(PRI_K01,     0x40262,  8, "key input 0/1 interrupt priority register") \
  R(PRI_HSD01,   0x40263,  8, "high-speed DMA 0/1 interrupt priority register") \
  R(PRI_HSD23,   0x40264,  8, "high-speed DMA 2/3 interrupt priority register") \
  R(PRI_IDMA,    0x40265,  8, "intelligent DMA interrupt priority register") \
  R(PRI_T16_01,  0x40266,  8, "16-bit timer 0/1 interrupt priority register") \
  R(PRI_T16_23,  0x40267,  8, "16-bit timer 2/3 interrupt priority register") \
  R(PRI_T16_45,  0x40268,  8, "16-bit timer 4/5 interrupt priority register") \
  R(PRI_T8_S0,   0x40269,  8, "8-bit timer and serial interface 0 interrupt priority register") \
  R(PRI_S1_AD,   0x4026A,  8, "serial interface 1 and A/D converter interrupt priority register") \
  R(PRI_CT,      0x4026B,  8, "clock timer interrupt priority register") \
  R(PRI_P45,     0x4026C,  8, "port input 4/5 interrupt priority register") \
  R(PRI_P67,     0x4026D,  8, "port input 6/7 interrupt priority register") \
  R(IEN_K_P,     0x40270,  8, "key input and port input 0-3 interrupt enable register") \
  R(IEN_DMA,     0x40271,  8, "DMA interrupt enable register") \
  R(IEN_T16_01,  0x40272,  8, "16-bit timer 0/1 interrupt enable register") \
  R(IEN_T16_23,  0x40273,  8, "16-bit timer 2/3 interrupt enable register") \
  R(IEN_T16_45,  0x40274,  8, "16-bit timer 4/5 interrupt enable register") \
  R(IEN_T8,      0x40275,  8, "8-bit timer interrupt enable register") \
  R(IEN_SIO,     0x40276,  8, "serial interface 0/1 interrupt enable register") \
  R(IEN_P_CT_AD, 0x40277,  8, "port input 4-7, clock timer and A/D converter interrupt enable register") \
  R(ISR_K_P,     0x40280,  8, "key input and port input 0-3 interrupt factor flag register") \
  R(ISR_DMA,     0x40281,  8, "DMA interrupt factor flag register") \
  R(ISR_T16_01,  0x40282,  8, "16-bit timer 0/1 interrupt factor flag register") \
  R(ISR_T16_23,  0x40283,  8, "16-bit timer 2/3 interrupt factor flag register") \
  R(ISR_T16_45,  0x40284,  8, "16-bit timer 4/5 interrupt factor flag register") \
  R(ISR_T8,      0x40285,  8, "8-bit timer interrupt factor flag register") \
  R(ISR_SIO,     0x40286,  8, "serial interface 0/1 interrupt factor flag register") \
  R(ISR_P_CT_AD, 0x40287,  8, "port input 4-7, clock timer and A/D converter interrupt factor flag register") \
  R(RST_ONLY,    0x4029F,  8, "flag write mode register (bit 0: 1 = writing 1 clears a flag)") \
  R(K5_CFP,      0x402C0,  8, "K5 function select register (stored only)") \
  R(K5_D,        0x402C1,  8, "K5 input data register (keys, active low, read only)") \
  R(K6_CFP,      0x402C3,  8, "K6 function select register (stored only)") \
  R(K6_D,        0x402C4,  8, "K6 input data register (keys, active low, read only)") \
  R(SPT_01,      0x402C6,  8, "port input interrupt 0/1 select register (stored only)") \
  R(SPT_23,      0x402C7,  8, "port input interrupt 2/3 select register (stored only)") \
  R(SPP_POL,     0x402C8,  8, "port input interrupt polarity select register (stored only)") \
  R(SEP_EDGE,    0x402C9,  8, "port input interrupt edge/level select register (stored only)") \
  R(SPPK,        0x402CA,  8, "key input interrupt select register") \
  R(SCPK0,       0x402CC,  8, "key input interrupt 0 comparison register") \
  R(SCPK1,       0x402CD,  8, "key input interrupt 1 comparison register") \
  R(SMPK0,       0x402CE,  8, "key input interrupt 0 mask register") \
  R(SMPK1,       0x402CF,  8, "key input interrupt 1 mask register") \
  R(P0_CFP,      0x402D0,  8, "P0 function select register (stored only)") \
  R(P0_D,        0x402D1,  8, "P0 I/O port data register (bit 7: 24 MHz base clock)") \
  R(P0_IOC,      0x402D2,  8, "P0 I/O control register (stored only)") \
  R(P1_CFP,      0x402D4,  8, "P1 function select register (stored only)") \
  R(P1_D,        0x402D5,  8, "P1 I/O port data register") \
  R(P1_IOC,      0x402D6,  8, "P1 I/O control register (stored only)") \
  R(P2_CFP,      0x402D8,  8, "P2 function select register (stored only)") \
  R(P2_D,        0x402D9,  8, "P2 I/O port data register (bit 1: LCD display data, else command)") \
  R(P2_IOC,      0x402DA,  8, "P2 I/O control register (stored only)") \
  R(P3_CFP,      0x402DC,  8, "P3 function select register (stored only)") \
  R(P3_D,        0x402DD,  8, "P3 I/O port data register") \
  R(P3_IOC,      0x402DE,  8, "P3 I/O control register (stored only)") \
  R(BCU_AREA0,   0x48120, 16, "area configuration register 0 (stored)") \
  R(BCU_AREA1,   0x48122, 16, "area configuration register 1 (stored)") \
  R(BCU_AREA2,   0x48124, 16, "area configuration register 2 (stored)") \
  R(BCU_AREA3,   0x48126, 16, "area configuration register 3 (stored, bits 0-2: flash wait cycles)") \
  R(BCU_AREA4,   0x48128, 16, "area configuration register 4 (stored)") \
  R(BCU_AREA5,   0x4812A, 16, "area configuration register 5 (stored, bits 0-2: SRAM wait cycles)") \
  R(BCU_CTL0,    0x4812E, 16, "bus control register 0 (stored only)") \
  R(BCU_CTL1,    0x48130, 16, "bus control register 1 (stored only)") \
  R(BCU_CTL2,    0x48132, 16, "bus control register 2 (stored only)") \
  R(TTBR_L,      0x48134, 16, "trap table base register, bits 0-15") \
  R(TTBR_H,      0x48136, 16, "trap table base register, bits 16-31") \
  R(T16_CR0A,    0x48180, 16, "16-bit timer 0 compare register A") \
  R(T16_CR0B,    0x48182, 16, "16-bit timer 0 compare register B") \
  R(T16_TC0,     0x48184, 16, "16-bit timer 0 counter data register") \
  R(T16_CTL0,    0x48186, 16, "16-bit timer 0 control register") \
  R(T16_CR1A,    0x48188, 16, "16-bit timer 1 compare register A") \
  R(T16_CR1B,    0x4818A, 16, "16-bit timer 1 compare register B") \
  R(T16_TC1,     0x4818C, 16, "16-bit timer 1 counter data register") \
  R(T16_CTL1,    0x4818E, 16, "16-bit timer 1 control register") \
  R(T16_CR2A,    0x48190, 16, "16-bit timer 2 compare register A") \
  R(T16_CR2B,    0x48192, 16, "16-bit timer 2 compare register B") \
  R(T16_TC2,     0x48194, 16, "16-bit timer 2 counter data register") \
  R(T16_CTL2,    0x48196, 16, "16-bit timer 2 control register") \
  R(T16_CR3A,    0x48198, 16, "16-bit timer 3 compare register A") \
  R(T16_CR3B,    0x4819A, 16, "16-bit timer 3 compare register B") \
  R(T16_TC3,     0x4819C, 16, "16-bit timer 3 counter data register") \
  R(T16_CTL3,    0x4819E, 16, "16-bit timer 3 control register") \
  R(T16_CR4A,    0x481A0, 16, "16-bit timer 4 compare register A") \
  R(T16_CR4B,    0x481A2, 16, "16-bit timer 4 compare register B") \
  R(T16_TC4,     0x481A4, 16, "16-bit timer 4 counter data register") \
  R(T16_CTL4,    0x481A6, 16, "16-bit timer 4 control register") \
  R(T16_CR5A,    0x481A8, 16, "16-bit timer 5 compare register A") \
  R(T16_CR5B,    0x481AA, 16, "16-bit timer 5 compare register B") \
  R(T16_TC5,     0x481AC, 16, "16-bit timer 5 counter data register") \
  R(T16_CTL5,    0x481AE, 16, "16-bit timer 5 control register") \
  R(HS0_TC_L,    0x48220, 16, "high-speed DMA 0 transfer counter, bits 0-15") \
  R(HS0_TC_H,    0x48222, 16, "high-speed DMA 0 transfer counter, bits 16-23") \
  R(HS0_S_ADRL,  0x48224, 16, "high-speed DMA 0 source address, bits 0-15") \
  R(HS0_S_ADRH,  0x48226, 16, "high-speed DMA 0 source address, bits 16-27") \
  R(HS0_D_ADRL,  0x48228, 16, "high-speed DMA 0 destination address, bits 0-15 (stored only)") \
  R(HS0_D_ADRH,  0x4822A, 16, "high-speed DMA 0 destination address, bits 16-27 (stored only)") \
  R(HS0_EN,      0x4822C, 16, "high-speed DMA 0 enable register (bit 0)") \
  R(HS0_TF,      0x4822E, 16, "high-speed DMA 0 trigger flag register (write 1 to clear)") \
  R(HS1_TC_L,    0x48230, 16, "high-speed DMA 1 transfer counter, bits 0-15") \
  R(HS1_TC_H,    0x48232, 16, "high-speed DMA 1 transfer counter, bits 16-23") \
  R(HS1_S_ADRL,  0x48234, 16, "high-speed DMA 1 source address, bits 0-15") \
  R(HS1_S_ADRH,  0x48236, 16, "high-speed DMA 1 source address, bits 16-27") \
  R(HS1_D_ADRL,  0x48238, 16, "high-speed DMA 1 destination address, bits 0-15 (stored only)") \
  R(HS1_D_ADRH,  0x4823A, 16, "high-speed DMA 1 destination address, bits 16-27 (stored only)") \
  R(HS1_EN,      0x4823C, 16, "high-speed DMA 1 enable register (bit 0)") \
  R(HS1_TF,      0x4823E, 16, "high-speed DMA 1 trigger flag register (write 1 to clear)") \
  R(HS2_TC_L,    0x48240, 16, "high-speed DMA 2 transfer counter, bits 0-15") \
  R(HS2_TC_H,    0x48242, 16, "high-speed DMA 2 transfer counter, bits 16-23") \
  R(HS2_S_ADRL,  0x48244, 16, "high-speed DMA 2 source address, bits 0-15") \
  R(HS2_S_ADRH,  0x48246, 16, "high-speed DMA 2 source address, bits 16-27") \
  R(HS2_D_ADRL,  0x48248, 16, "high-speed DMA 2 destination address, bits 0-15 (stored only)") \
  R(HS2_D_ADRH,  0x4824A, 16, "high-speed DMA 2 destination address, bits 16-27 (stored only)") \
  R(HS2_EN,      0x4824C, 16, "high-speed DMA 2 enable register (bit 0)") \
  R(HS2_TF,      0x4824E, 16, "high-speed DMA 2 trigger flag register (write 1 to clear)") \
  R(HS3_TC_L,    0x48250, 16, "high-speed DMA 3 transfer counter, bits 0-15") \
  R(HS3_TC_H,    0x48252, 16, "high-speed DMA 3 transfer counter, bits 16-23") \
  R(HS3_S_ADRL,  0x48254, 16, "high-speed DMA 3 source address, bits 0-15") \
  R(HS3_S_ADRH,  0x48256, 16, "high-speed DMA 3 source address, bits 16-27") \
  R(HS3_D_ADRL,  0x48258, 16, "high-speed DMA 3 destination address, bits 0-15 (stored only)") \
  R(HS3_D_ADRH,  0x4825A, 16, "high-speed DMA 3 destination address, bits 16-27 (stored only)") \
  R(HS3_EN,      0x4825C, 16, "high-speed DMA 3 enable register (bit 0)") \
  R(HS3_TF,      0x4825E, 16, "high-speed DMA 3 trigger flag register (write 1 to clear)")

namespace tavik {

namespace io {

// Turns one table row into a typed constant; the width and long name are accepted only because
// every row passes four arguments. The row for CT_CTL becomes `inline constexpr uint32_t CT_CTL =
// 0x40151;`. The semicolon belongs to the macro, since the table puts nothing between its rows.
// `constexpr` lets other headers compute with the names at compile time, and `inline` lets this
// header be included in many source files without duplicate definitions.
#define TAVIK_IO_CONSTANT(name, address, bits, long_name) inline constexpr uint32_t name = address;
// Must stay ahead of the channel tables below, which use these names in their initializers. A name
// used twice in the table fails to compile here, but an address used twice goes unnoticed. Other
// classes derive their ranges from these values: InterruptController gets kPriorityEnd as 0x4026D
// + 1 - 0x40260 = 14, and kFlagMode as 0x4029F - 0x40260 = 63, so changing an address here moves
// the register offsets there as well.
TAVIK_IO_REGISTERS(TAVIK_IO_CONSTANT)
#undef TAVIK_IO_CONSTANT

struct Register {
  // Spelled exactly like the constant in this namespace, because both come from the same table
  // row. It points at a string literal, so it stays valid for the whole run and must not be freed.
  const char* name;
  // The register's own address, which is odd for many of the byte registers. Pass it through
  // halfword() before comparing it with an address a handler was mapped at: CT_CTL is listed as
  // 0x40151, but its handler belongs to 0x40150.
  uint32_t address;
  // Two rows of width 8 can share one halfword, and so one handler: CT_CMP_HOUR at 0x4015A and
  // CT_CMP_DAY at 0x4015B both reduce to 0x4015A. The rows of width 16 all sit at even addresses
  // and have their halfword to themselves.
  unsigned bits;  // 8 or 16
  // Descriptive text only. Remarks in it such as "(stored only)" or "(read only)" enforce nothing
  // here; the behavior lives in the peripheral's handlers, so a change there needs the wording in
  // the table changed by hand.
  const char* long_name;
};

// The arguments are placed by position, so their order has to follow the members of Register.
// `#name` takes the token as the table spells it and makes it a string, where the constant macro
// above used the same token as an identifier. The trailing comma separates the rows and is also
// allowed after the last one, so the table needs no special final row.
#define TAVIK_IO_ROW(name, address, bits, long_name) Register{#name, address, bits, long_name},
// The array has no written size: its length follows from the table, and a new row appears here and
// as a constant at once. It keeps the table's ascending address order, which nothing checks, so a
// row put in the wrong place would break any search that relies on it. An address without a row
// may still have a handler: InterruptController::attach maps all 32 halfwords from 0x40260 to
// 0x4029E, including the unnamed ones such as 0x4026E.
inline constexpr Register kRegisters[] = {TAVIK_IO_REGISTERS(TAVIK_IO_ROW)};
#undef TAVIK_IO_ROW

// The even address of the halfword that holds a register: the address its
// peripheral registers the handler at.
constexpr uint32_t halfword(uint32_t address) { return address & ~1u; }

// Channel tables for the peripherals that come in several identical channels.
struct Timer8Registers {
  // Byte addresses, filled by position from the rows below; as all three have the same type, a
  // swapped pair would compile without complaint. Control and reload share a halfword while the
  // counter lies in the next one: for channel 0, 0x40160 and 0x40161 go through the handler at
  // 0x40160, and 0x40162 has its own.
  uint32_t control, reload, counter;
};
// The index is the channel number, and channel n starts at 0x40160 + 4n, so channel 2 has its
// control register at 0x40168. The same number added to kIrqTimer8Underflow0 gives the channel's
// interrupt source, 23 + 2 = 25. The clock registers are left out because they are not per
// channel: T8_CC01 and T8_CC23 each serve two timers, and T8_CS has a bit for each. Timers 4 and 5
// have only their clock registers in the table, so they get no entry.
inline constexpr std::array<Timer8Registers, 4> kTimer8 = {{
    {T8_CTL0, T8_RLD0, T8_CNT0},
    {T8_CTL1, T8_RLD1, T8_CNT1},
    {T8_CTL2, T8_RLD2, T8_CNT2},
    {T8_CTL3, T8_RLD3, T8_CNT3},
}};

// A channel's registers lie in two separate blocks. Four are halfwords next to each other, while
// clock_control is a single byte in the block at 0x40147-0x4014C and needs halfword() to find its
// handler. That halfword is not the channel's own: channels 1 and 2 share 0x40148, channels 3 and
// 4 share 0x4014A, channel 0 shares 0x40146 with T8_CS, and channel 5 shares 0x4014C with T8_CC01.
// A handler mapped for one of them therefore has to serve its neighbor too.
struct Timer16Registers {
  // The first four follow the address order, at +0, +2, +4 and +6 from the channel's start. The
  // rows below fill them by position, so a reordering here must be repeated in all six rows.
  uint32_t compare_a, compare_b, counter, control, clock_control;
};
// Channel n starts at 0x48180 + 8n and has its clock control at 0x40147 + n; channel 5 gives
// 0x481A8 and 0x4014C. Take care when pairing these with interrupt sources: here compare A comes
// before compare B, but in irq_sources B comes first. Channel 3 raises 11 + 6 = 17 for compare B
// and 12 + 6 = 18 for compare A.
inline constexpr std::array<Timer16Registers, 6> kTimer16 = {{
    {T16_CR0A, T16_CR0B, T16_TC0, T16_CTL0, T16_CC0},
    {T16_CR1A, T16_CR1B, T16_TC1, T16_CTL1, T16_CC1},
    {T16_CR2A, T16_CR2B, T16_TC2, T16_CTL2, T16_CC2},
    {T16_CR3A, T16_CR3B, T16_TC3, T16_CTL3, T16_CC3},
    {T16_CR4A, T16_CR4B, T16_TC4, T16_CTL4, T16_CC4},
    {T16_CR5A, T16_CR5B, T16_TC5, T16_CTL5, T16_CC5},
}};

// A high-speed DMA channel's eight halfwords, in the order of Hsdma's
// register indices (transfer counter low/high, source low/high, destination
// low/high, enable, trigger flag).
using HsdmaRegisters = std::array<uint32_t, 8>;
// Hsdma::register_channel maps entry [n][i] to read(n, i) and write(n, i), so a column's position
// decides what a write to that address does. Entry [1][6] is HS1_EN at 0x4823C, and 6 is
// Hsdma::kEnable, the case that can start channel 1's block. Two swapped columns would still
// compile, but would send writes to the wrong case. Register i of channel c is at 0x48220 + 0x10 *
// c + 2 * i; all of these are even, so they are mapped without halfword(). Channels 2 and 3 are
// listed because their registers are stored too.
inline constexpr std::array<HsdmaRegisters, 4> kHsdma = {{
    {HS0_TC_L, HS0_TC_H, HS0_S_ADRL, HS0_S_ADRH, HS0_D_ADRL, HS0_D_ADRH, HS0_EN, HS0_TF},
    {HS1_TC_L, HS1_TC_H, HS1_S_ADRL, HS1_S_ADRH, HS1_D_ADRL, HS1_D_ADRH, HS1_EN, HS1_TF},
    {HS2_TC_L, HS2_TC_H, HS2_S_ADRL, HS2_S_ADRH, HS2_D_ADRL, HS2_D_ADRH, HS2_EN, HS2_TF},
    {HS3_TC_L, HS3_TC_H, HS3_S_ADRL, HS3_S_ADRH, HS3_D_ADRL, HS3_D_ADRH, HS3_EN, HS3_TF},
}};

}  // namespace io

}  // namespace tavik
