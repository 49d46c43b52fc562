#include "call_thunk.h"

// The thunk, in i686 assembly (AT&T syntax), as a __cdecl function:
//   void slottest_call_raw(const void* function, const void* ecx, const uint32_t* words,
//                          uint32_t count, slottest::RawCall* out);
// It saves the callee-saved registers, opens a 256-byte scratch area, aligns ESP, keeps that ESP in
// ESI (callee-saved, so it survives a correct callee), pushes the words from the last to the first,
// loads the sentinels and ECX, calls, takes ESP minus ESI, stores the registers and restores ESP
// from EBP, whatever the callee did to it.
extern "C" void slottest_call_raw(const void* function, const void* ecx, const uint32_t* words,
                                  uint32_t count, slottest::RawCall* out);

// A naked function: the compiler adds no prologue or epilogue, the body is all of it.
extern "C" __attribute__((naked, cdecl)) void slottest_call_raw(const void*, const void*,
                                                                const uint32_t*, uint32_t,
                                                                slottest::RawCall*) {
  asm(R"(
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl  $256, %esp
    andl  $-16, %esp
    movl  %esp, %esi
    movl  20(%ebp), %ecx
    movl  16(%ebp), %edx
1:
    testl %ecx, %ecx
    jz    2f
    pushl -4(%edx,%ecx,4)
    decl  %ecx
    jmp   1b
2:
    movl  $0x5EB05EB0, %ebx
    movl  $0x5ED15ED1, %edi
    movl  $0xA5A5A5A5, %eax
    movl  $0xA5A5A5A5, %edx
    movl  12(%ebp), %ecx
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %esi, %ecx
    movl  24(%ebp), %esi
    movl  %eax, 0(%esi)
    movl  %edx, 4(%esi)
    movl  %ecx, 8(%esi)
    movl  %ebx, 12(%esi)
    movl  %edi, 16(%esi)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
}

namespace slottest {

static_assert(sizeof(RawCall) == 20, "the thunk stores five words");

RawCall CallRaw(const void* function, const void* ecx, const uint32_t* words, uint32_t count) {
  RawCall out{};
  slottest_call_raw(function, ecx, words, count < kMaxWords ? count : kMaxWords, &out);
  return out;
}

}  // namespace slottest
