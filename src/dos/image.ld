/* The 32-bit image: linked at 2 MB, flat. The loader copies everything up to
   _file_end and zeroes the rest up to _image_end (the bss and the stack). */
OUTPUT_FORMAT("elf32-i386")
ENTRY(entry)
SECTIONS
{
  . = 0x200000;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : ALIGN(16) { *(.rodata .rodata.*) }
  .data : ALIGN(16) {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  . = ALIGN(16);
  _file_end = .;
  .bss : ALIGN(16) {
    *(.bss .bss.*)
    *(COMMON)
  }
  . = ALIGN(16);
  . += 0x20000;
  _stack_top = .;
  _image_end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
