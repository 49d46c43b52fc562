/* Added to the linker's own script for the DLL (-T with INSERT keeps that script): what the module
   never uses is left out of the file.
   - .eh_frame: unwind tables. Nothing in the module throws or is unwound through; its own code is
     compiled without them, and those the runtime's start-up objects bring would only take a
     section of the file.
   - .rdata$zzz: each object's "GCC: (GNU) ..." identification string, which nothing reads (the
     debug information names the compiler all the same).
   The list is placed before .text, so it takes these input sections before the linker's own
   output sections can. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame*) *(.rdata$zzz) }
}
INSERT BEFORE .text;
