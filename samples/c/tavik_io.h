/* The machine's IO registers by name, for C programs: #include <tavik_io.h>
   IO_NAME is the register itself (volatile, of its width: read it, assign
   it); IO_ADDRESS(IO_NAME) its address. Generated from the machine's
   register table (peripherals/io_registers.h); a test keeps the two equal:
   change the table, then this file. */
#ifndef TAVIK_IO_H
#define TAVIK_IO_H
#include <stdint.h>

#define IO_ADDRESS(reg) ((uint32_t)&(reg))

#define IO_T8_CS45     (*(volatile uint8_t*)0x40140u) /* 8-bit timer 4/5 clock select register (stored only) */
#define IO_T8_CC45     (*(volatile uint8_t*)0x40145u) /* 8-bit timer 4/5 clock control register (stored only) */
#define IO_T8_CS       (*(volatile uint8_t*)0x40146u) /* 8-bit timer clock select register (bit n: 8-bit timer n at the CPU clock) */
#define IO_T16_CC0     (*(volatile uint8_t*)0x40147u) /* 16-bit timer 0 clock control register */
#define IO_T16_CC1     (*(volatile uint8_t*)0x40148u) /* 16-bit timer 1 clock control register */
#define IO_T16_CC2     (*(volatile uint8_t*)0x40149u) /* 16-bit timer 2 clock control register */
#define IO_T16_CC3     (*(volatile uint8_t*)0x4014Au) /* 16-bit timer 3 clock control register */
#define IO_T16_CC4     (*(volatile uint8_t*)0x4014Bu) /* 16-bit timer 4 clock control register */
#define IO_T16_CC5     (*(volatile uint8_t*)0x4014Cu) /* 16-bit timer 5 clock control register */
#define IO_T8_CC01     (*(volatile uint8_t*)0x4014Du) /* 8-bit timer 0/1 clock control register */
#define IO_T8_CC23     (*(volatile uint8_t*)0x4014Eu) /* 8-bit timer 2/3 clock control register */
#define IO_CT_CTL      (*(volatile uint8_t*)0x40151u) /* clock timer run/hold register */
#define IO_CT_INT      (*(volatile uint8_t*)0x40152u) /* clock timer interrupt control register (stored only) */
#define IO_CT_DIV      (*(volatile uint8_t*)0x40153u) /* clock timer divider register (256 Hz, read only) */
#define IO_CT_SEC      (*(volatile uint8_t*)0x40154u) /* clock timer second register (read only) */
#define IO_CT_MIN      (*(volatile uint8_t*)0x40155u) /* clock timer minute register */
#define IO_CT_HOUR     (*(volatile uint8_t*)0x40156u) /* clock timer hour register */
#define IO_CT_DAYL     (*(volatile uint8_t*)0x40157u) /* clock timer day register, bits 0-7 */
#define IO_CT_DAYH     (*(volatile uint8_t*)0x40158u) /* clock timer day register, bits 8-15 */
#define IO_CT_CMP_MIN  (*(volatile uint8_t*)0x40159u) /* clock timer minute comparison register (stored only) */
#define IO_CT_CMP_HOUR (*(volatile uint8_t*)0x4015Au) /* clock timer hour comparison register (stored only) */
#define IO_CT_CMP_DAY  (*(volatile uint8_t*)0x4015Bu) /* clock timer day comparison register (stored only) */
#define IO_T8_CTL0     (*(volatile uint8_t*)0x40160u) /* 8-bit timer 0 control register */
#define IO_T8_RLD0     (*(volatile uint8_t*)0x40161u) /* 8-bit timer 0 reload data register */
#define IO_T8_CNT0     (*(volatile uint8_t*)0x40162u) /* 8-bit timer 0 counter data register (read only) */
#define IO_T8_CTL1     (*(volatile uint8_t*)0x40164u) /* 8-bit timer 1 control register */
#define IO_T8_RLD1     (*(volatile uint8_t*)0x40165u) /* 8-bit timer 1 reload data register */
#define IO_T8_CNT1     (*(volatile uint8_t*)0x40166u) /* 8-bit timer 1 counter data register (read only) */
#define IO_T8_CTL2     (*(volatile uint8_t*)0x40168u) /* 8-bit timer 2 control register */
#define IO_T8_RLD2     (*(volatile uint8_t*)0x40169u) /* 8-bit timer 2 reload data register */
#define IO_T8_CNT2     (*(volatile uint8_t*)0x4016Au) /* 8-bit timer 2 counter data register (read only) */
#define IO_T8_CTL3     (*(volatile uint8_t*)0x4016Cu) /* 8-bit timer 3 control register */
#define IO_T8_RLD3     (*(volatile uint8_t*)0x4016Du) /* 8-bit timer 3 reload data register */
#define IO_T8_CNT3     (*(volatile uint8_t*)0x4016Eu) /* 8-bit timer 3 counter data register (read only) */
#define IO_WD_WP       (*(volatile uint8_t*)0x40170u) /* watchdog write-protect register (stored only) */
#define IO_WD_EN       (*(volatile uint8_t*)0x40171u) /* watchdog enable register (bit 1: enable) */
#define IO_PWR_CTL     (*(volatile uint8_t*)0x40180u) /* power control register (bits 6-7: CPU clock divider) */
#define IO_TXD3        (*(volatile uint8_t*)0x401F5u) /* serial interface 3 transmit data register */
#define IO_STATUS3     (*(volatile uint8_t*)0x401F7u) /* serial interface 3 status register (bit 1: transmit buffer empty) */
#define IO_CTL3        (*(volatile uint8_t*)0x401F8u) /* serial interface 3 control register (stored only) */
#define IO_IRDA3       (*(volatile uint8_t*)0x401F9u) /* serial interface 3 IrDA register (stored only) */
#define IO_PRI_P01     (*(volatile uint8_t*)0x40260u) /* port input 0/1 interrupt priority register */
#define IO_PRI_P23     (*(volatile uint8_t*)0x40261u) /* port input 2/3 interrupt priority register */
#define IO_PRI_K01     (*(volatile uint8_t*)0x40262u) /* key input 0/1 interrupt priority register */
#define IO_PRI_HSD01   (*(volatile uint8_t*)0x40263u) /* high-speed DMA 0/1 interrupt priority register */
#define IO_PRI_HSD23   (*(volatile uint8_t*)0x40264u) /* high-speed DMA 2/3 interrupt priority register */
#define IO_PRI_IDMA    (*(volatile uint8_t*)0x40265u) /* intelligent DMA interrupt priority register */
#define IO_PRI_T16_01  (*(volatile uint8_t*)0x40266u) /* 16-bit timer 0/1 interrupt priority register */
#define IO_PRI_T16_23  (*(volatile uint8_t*)0x40267u) /* 16-bit timer 2/3 interrupt priority register */
#define IO_PRI_T16_45  (*(volatile uint8_t*)0x40268u) /* 16-bit timer 4/5 interrupt priority register */
#define IO_PRI_T8_S0   (*(volatile uint8_t*)0x40269u) /* 8-bit timer and serial interface 0 interrupt priority register */
#define IO_PRI_S1_AD   (*(volatile uint8_t*)0x4026Au) /* serial interface 1 and A/D converter interrupt priority register */
#define IO_PRI_CT      (*(volatile uint8_t*)0x4026Bu) /* clock timer interrupt priority register */
#define IO_PRI_P45     (*(volatile uint8_t*)0x4026Cu) /* port input 4/5 interrupt priority register */
#define IO_PRI_P67     (*(volatile uint8_t*)0x4026Du) /* port input 6/7 interrupt priority register */
#define IO_IEN_K_P     (*(volatile uint8_t*)0x40270u) /* key input and port input 0-3 interrupt enable register */
#define IO_IEN_DMA     (*(volatile uint8_t*)0x40271u) /* DMA interrupt enable register */
#define IO_IEN_T16_01  (*(volatile uint8_t*)0x40272u) /* 16-bit timer 0/1 interrupt enable register */
#define IO_IEN_T16_23  (*(volatile uint8_t*)0x40273u) /* 16-bit timer 2/3 interrupt enable register */
#define IO_IEN_T16_45  (*(volatile uint8_t*)0x40274u) /* 16-bit timer 4/5 interrupt enable register */
#define IO_IEN_T8      (*(volatile uint8_t*)0x40275u) /* 8-bit timer interrupt enable register */
#define IO_IEN_SIO     (*(volatile uint8_t*)0x40276u) /* serial interface 0/1 interrupt enable register */
#define IO_IEN_P_CT_AD (*(volatile uint8_t*)0x40277u) /* port input 4-7, clock timer and A/D converter interrupt enable register */
#define IO_ISR_K_P     (*(volatile uint8_t*)0x40280u) /* key input and port input 0-3 interrupt factor flag register */
#define IO_ISR_DMA     (*(volatile uint8_t*)0x40281u) /* DMA interrupt factor flag register */
#define IO_ISR_T16_01  (*(volatile uint8_t*)0x40282u) /* 16-bit timer 0/1 interrupt factor flag register */
#define IO_ISR_T16_23  (*(volatile uint8_t*)0x40283u) /* 16-bit timer 2/3 interrupt factor flag register */
#define IO_ISR_T16_45  (*(volatile uint8_t*)0x40284u) /* 16-bit timer 4/5 interrupt factor flag register */
#define IO_ISR_T8      (*(volatile uint8_t*)0x40285u) /* 8-bit timer interrupt factor flag register */
#define IO_ISR_SIO     (*(volatile uint8_t*)0x40286u) /* serial interface 0/1 interrupt factor flag register */
#define IO_ISR_P_CT_AD (*(volatile uint8_t*)0x40287u) /* port input 4-7, clock timer and A/D converter interrupt factor flag register */
#define IO_RST_ONLY    (*(volatile uint8_t*)0x4029Fu) /* flag write mode register (bit 0: 1 = writing 1 clears a flag) */
#define IO_K5_CFP      (*(volatile uint8_t*)0x402C0u) /* K5 function select register (stored only) */
#define IO_K5_D        (*(volatile uint8_t*)0x402C1u) /* K5 input data register (keys, active low, read only) */
#define IO_K6_CFP      (*(volatile uint8_t*)0x402C3u) /* K6 function select register (stored only) */
#define IO_K6_D        (*(volatile uint8_t*)0x402C4u) /* K6 input data register (keys, active low, read only) */
#define IO_SPT_01      (*(volatile uint8_t*)0x402C6u) /* port input interrupt 0/1 select register (stored only) */
#define IO_SPT_23      (*(volatile uint8_t*)0x402C7u) /* port input interrupt 2/3 select register (stored only) */
#define IO_SPP_POL     (*(volatile uint8_t*)0x402C8u) /* port input interrupt polarity select register (stored only) */
#define IO_SEP_EDGE    (*(volatile uint8_t*)0x402C9u) /* port input interrupt edge/level select register (stored only) */
#define IO_SPPK        (*(volatile uint8_t*)0x402CAu) /* key input interrupt select register */
#define IO_SCPK0       (*(volatile uint8_t*)0x402CCu) /* key input interrupt 0 comparison register */
#define IO_SCPK1       (*(volatile uint8_t*)0x402CDu) /* key input interrupt 1 comparison register */
#define IO_SMPK0       (*(volatile uint8_t*)0x402CEu) /* key input interrupt 0 mask register */
#define IO_SMPK1       (*(volatile uint8_t*)0x402CFu) /* key input interrupt 1 mask register */
#define IO_P0_CFP      (*(volatile uint8_t*)0x402D0u) /* P0 function select register (stored only) */
#define IO_P0_D        (*(volatile uint8_t*)0x402D1u) /* P0 I/O port data register (bit 7: 24 MHz base clock) */
#define IO_P0_IOC      (*(volatile uint8_t*)0x402D2u) /* P0 I/O control register (stored only) */
#define IO_P1_CFP      (*(volatile uint8_t*)0x402D4u) /* P1 function select register (stored only) */
#define IO_P1_D        (*(volatile uint8_t*)0x402D5u) /* P1 I/O port data register */
#define IO_P1_IOC      (*(volatile uint8_t*)0x402D6u) /* P1 I/O control register (stored only) */
#define IO_P2_CFP      (*(volatile uint8_t*)0x402D8u) /* P2 function select register (stored only) */
#define IO_P2_D        (*(volatile uint8_t*)0x402D9u) /* P2 I/O port data register (bit 1: LCD display data, else command) */
#define IO_P2_IOC      (*(volatile uint8_t*)0x402DAu) /* P2 I/O control register (stored only) */
#define IO_P3_CFP      (*(volatile uint8_t*)0x402DCu) /* P3 function select register (stored only) */
#define IO_P3_D        (*(volatile uint8_t*)0x402DDu) /* P3 I/O port data register */
#define IO_P3_IOC      (*(volatile uint8_t*)0x402DEu) /* P3 I/O control register (stored only) */
#define IO_BCU_AREA0   (*(volatile uint16_t*)0x48120u) /* area configuration register 0 (stored) */
#define IO_BCU_AREA1   (*(volatile uint16_t*)0x48122u) /* area configuration register 1 (stored) */
#define IO_BCU_AREA2   (*(volatile uint16_t*)0x48124u) /* area configuration register 2 (stored) */
#define IO_BCU_AREA3   (*(volatile uint16_t*)0x48126u) /* area configuration register 3 (stored, bits 0-2: flash wait cycles) */
#define IO_BCU_AREA4   (*(volatile uint16_t*)0x48128u) /* area configuration register 4 (stored) */
#define IO_BCU_AREA5   (*(volatile uint16_t*)0x4812Au) /* area configuration register 5 (stored, bits 0-2: SRAM wait cycles) */
#define IO_BCU_CTL0    (*(volatile uint16_t*)0x4812Eu) /* bus control register 0 (stored only) */
#define IO_BCU_CTL1    (*(volatile uint16_t*)0x48130u) /* bus control register 1 (stored only) */
#define IO_BCU_CTL2    (*(volatile uint16_t*)0x48132u) /* bus control register 2 (stored only) */
#define IO_TTBR_L      (*(volatile uint16_t*)0x48134u) /* trap table base register, bits 0-15 */
#define IO_TTBR_H      (*(volatile uint16_t*)0x48136u) /* trap table base register, bits 16-31 */
#define IO_T16_CR0A    (*(volatile uint16_t*)0x48180u) /* 16-bit timer 0 compare register A */
#define IO_T16_CR0B    (*(volatile uint16_t*)0x48182u) /* 16-bit timer 0 compare register B */
#define IO_T16_TC0     (*(volatile uint16_t*)0x48184u) /* 16-bit timer 0 counter data register */
#define IO_T16_CTL0    (*(volatile uint16_t*)0x48186u) /* 16-bit timer 0 control register */
#define IO_T16_CR1A    (*(volatile uint16_t*)0x48188u) /* 16-bit timer 1 compare register A */
#define IO_T16_CR1B    (*(volatile uint16_t*)0x4818Au) /* 16-bit timer 1 compare register B */
#define IO_T16_TC1     (*(volatile uint16_t*)0x4818Cu) /* 16-bit timer 1 counter data register */
#define IO_T16_CTL1    (*(volatile uint16_t*)0x4818Eu) /* 16-bit timer 1 control register */
#define IO_T16_CR2A    (*(volatile uint16_t*)0x48190u) /* 16-bit timer 2 compare register A */
#define IO_T16_CR2B    (*(volatile uint16_t*)0x48192u) /* 16-bit timer 2 compare register B */
#define IO_T16_TC2     (*(volatile uint16_t*)0x48194u) /* 16-bit timer 2 counter data register */
#define IO_T16_CTL2    (*(volatile uint16_t*)0x48196u) /* 16-bit timer 2 control register */
#define IO_T16_CR3A    (*(volatile uint16_t*)0x48198u) /* 16-bit timer 3 compare register A */
#define IO_T16_CR3B    (*(volatile uint16_t*)0x4819Au) /* 16-bit timer 3 compare register B */
#define IO_T16_TC3     (*(volatile uint16_t*)0x4819Cu) /* 16-bit timer 3 counter data register */
#define IO_T16_CTL3    (*(volatile uint16_t*)0x4819Eu) /* 16-bit timer 3 control register */
#define IO_T16_CR4A    (*(volatile uint16_t*)0x481A0u) /* 16-bit timer 4 compare register A */
#define IO_T16_CR4B    (*(volatile uint16_t*)0x481A2u) /* 16-bit timer 4 compare register B */
#define IO_T16_TC4     (*(volatile uint16_t*)0x481A4u) /* 16-bit timer 4 counter data register */
#define IO_T16_CTL4    (*(volatile uint16_t*)0x481A6u) /* 16-bit timer 4 control register */
#define IO_T16_CR5A    (*(volatile uint16_t*)0x481A8u) /* 16-bit timer 5 compare register A */
#define IO_T16_CR5B    (*(volatile uint16_t*)0x481AAu) /* 16-bit timer 5 compare register B */
#define IO_T16_TC5     (*(volatile uint16_t*)0x481ACu) /* 16-bit timer 5 counter data register */
#define IO_T16_CTL5    (*(volatile uint16_t*)0x481AEu) /* 16-bit timer 5 control register */
#define IO_HS0_TC_L    (*(volatile uint16_t*)0x48220u) /* high-speed DMA 0 transfer counter, bits 0-15 */
#define IO_HS0_TC_H    (*(volatile uint16_t*)0x48222u) /* high-speed DMA 0 transfer counter, bits 16-23 */
#define IO_HS0_S_ADRL  (*(volatile uint16_t*)0x48224u) /* high-speed DMA 0 source address, bits 0-15 */
#define IO_HS0_S_ADRH  (*(volatile uint16_t*)0x48226u) /* high-speed DMA 0 source address, bits 16-27 */
#define IO_HS0_D_ADRL  (*(volatile uint16_t*)0x48228u) /* high-speed DMA 0 destination address, bits 0-15 (stored only) */
#define IO_HS0_D_ADRH  (*(volatile uint16_t*)0x4822Au) /* high-speed DMA 0 destination address, bits 16-27 (stored only) */
#define IO_HS0_EN      (*(volatile uint16_t*)0x4822Cu) /* high-speed DMA 0 enable register (bit 0) */
#define IO_HS0_TF      (*(volatile uint16_t*)0x4822Eu) /* high-speed DMA 0 trigger flag register (write 1 to clear) */
#define IO_HS1_TC_L    (*(volatile uint16_t*)0x48230u) /* high-speed DMA 1 transfer counter, bits 0-15 */
#define IO_HS1_TC_H    (*(volatile uint16_t*)0x48232u) /* high-speed DMA 1 transfer counter, bits 16-23 */
#define IO_HS1_S_ADRL  (*(volatile uint16_t*)0x48234u) /* high-speed DMA 1 source address, bits 0-15 */
#define IO_HS1_S_ADRH  (*(volatile uint16_t*)0x48236u) /* high-speed DMA 1 source address, bits 16-27 */
#define IO_HS1_D_ADRL  (*(volatile uint16_t*)0x48238u) /* high-speed DMA 1 destination address, bits 0-15 (stored only) */
#define IO_HS1_D_ADRH  (*(volatile uint16_t*)0x4823Au) /* high-speed DMA 1 destination address, bits 16-27 (stored only) */
#define IO_HS1_EN      (*(volatile uint16_t*)0x4823Cu) /* high-speed DMA 1 enable register (bit 0) */
#define IO_HS1_TF      (*(volatile uint16_t*)0x4823Eu) /* high-speed DMA 1 trigger flag register (write 1 to clear) */
#define IO_HS2_TC_L    (*(volatile uint16_t*)0x48240u) /* high-speed DMA 2 transfer counter, bits 0-15 */
#define IO_HS2_TC_H    (*(volatile uint16_t*)0x48242u) /* high-speed DMA 2 transfer counter, bits 16-23 */
#define IO_HS2_S_ADRL  (*(volatile uint16_t*)0x48244u) /* high-speed DMA 2 source address, bits 0-15 */
#define IO_HS2_S_ADRH  (*(volatile uint16_t*)0x48246u) /* high-speed DMA 2 source address, bits 16-27 */
#define IO_HS2_D_ADRL  (*(volatile uint16_t*)0x48248u) /* high-speed DMA 2 destination address, bits 0-15 (stored only) */
#define IO_HS2_D_ADRH  (*(volatile uint16_t*)0x4824Au) /* high-speed DMA 2 destination address, bits 16-27 (stored only) */
#define IO_HS2_EN      (*(volatile uint16_t*)0x4824Cu) /* high-speed DMA 2 enable register (bit 0) */
#define IO_HS2_TF      (*(volatile uint16_t*)0x4824Eu) /* high-speed DMA 2 trigger flag register (write 1 to clear) */
#define IO_HS3_TC_L    (*(volatile uint16_t*)0x48250u) /* high-speed DMA 3 transfer counter, bits 0-15 */
#define IO_HS3_TC_H    (*(volatile uint16_t*)0x48252u) /* high-speed DMA 3 transfer counter, bits 16-23 */
#define IO_HS3_S_ADRL  (*(volatile uint16_t*)0x48254u) /* high-speed DMA 3 source address, bits 0-15 */
#define IO_HS3_S_ADRH  (*(volatile uint16_t*)0x48256u) /* high-speed DMA 3 source address, bits 16-27 */
#define IO_HS3_D_ADRL  (*(volatile uint16_t*)0x48258u) /* high-speed DMA 3 destination address, bits 0-15 (stored only) */
#define IO_HS3_D_ADRH  (*(volatile uint16_t*)0x4825Au) /* high-speed DMA 3 destination address, bits 16-27 (stored only) */
#define IO_HS3_EN      (*(volatile uint16_t*)0x4825Cu) /* high-speed DMA 3 enable register (bit 0) */
#define IO_HS3_TF      (*(volatile uint16_t*)0x4825Eu) /* high-speed DMA 3 trigger flag register (write 1 to clear) */

#endif
