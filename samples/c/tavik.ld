/* Layout of a C program for tavik-cc. The linked RISC-V program is translated
   into the machine's code: read-only data keeps these addresses in flash
   (after the image's reset vector and console descriptor), writable data and
   the thread block keep theirs in SRAM (above the routine library's frame
   buffer), copied from flash at start. The code's addresses here mean
   nothing: tavik-cc places the translated code after the read-only data. */
ENTRY(__tavik_entry)

__stack_top = 0x140000;
__stack_size = DEFINED(__stack_size) ? __stack_size : 0x8000;

SECTIONS
{
  .rodata 0xC00010 : {
    *(.srodata .srodata.* .rodata .rodata.*)
    . = ALIGN(4);
  }
  .preinit_array : { PROVIDE(__preinit_array_start = .); KEEP(*(.preinit_array)) PROVIDE(__preinit_array_end = .); }
  .init_array : { PROVIDE(__init_array_start = .); KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors)) PROVIDE(__init_array_end = .); }
  .fini_array : { PROVIDE(__fini_array_start = .); KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) .fini_array .dtors)) PROVIDE(__fini_array_end = .); }
  .text 0x40000000 : {
    *(.text.__tavik_entry)
    *(.text .text.*)
  }

  /* Variables marked TAVIK_IRAM (tavik.h): internal RAM, no wait cycles,
     between the routine library's variables and its flash writer. */
  .iram 0x200 : {
    __iram_start = .;
    *(.iram .iram.*)
    . = ALIGN(4);
    __iram_end = .;
  }
  ASSERT(__iram_end <= 0x1000, "TAVIK_IRAM variables take more than the 3.5 KiB of internal RAM kept for them")
  .tdata 0x101000 : {
    __data_start = .;
    __tls_base = .;
    *(.tdata .tdata.*)
    . = ALIGN(8);
  }
  __tdata_size = SIZEOF(.tdata);
  .tbss (NOLOAD) : {
    *(.tbss .tbss.*)
    . = ALIGN(8);
  }
  __tbss_size = SIZEOF(.tbss);
  __tbss_offset = ADDR(.tbss) - ADDR(.tdata);
  __tdata_source = ADDR(.tdata);
  .data ADDR(.tbss) + SIZEOF(.tbss) : {
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    __data_end = .;
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.sbss .sbss.* .bss .bss.* COMMON)
    . = ALIGN(8);
    __bss_end = .;
  }
  .noinit (NOLOAD) : {
    *(.noinit .noinit.*)
    . = ALIGN(8);
  }
  __heap_start = .;
  __heap_end = __stack_top - __stack_size;
  ASSERT(__heap_start <= __heap_end, "the program's data leaves no room for the stack")

  /DISCARD/ : { *(.comment) *(.riscv.attributes) *(.note .note.*) *(.eh_frame) }
}
