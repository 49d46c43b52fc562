#include "winkit/thiscall.h"

// The thunk, in i686 assembly (AT&T syntax), as a __cdecl function:
//   void winkit_call_raw(const void* function, const void* ecx, const uint32_t* words,
//                        uint32_t count, winkit::RawCall* out);
// Frame: the saved EBX, ESI and EDI at -4..-12(%ebp), the previous value of winkit_frame at -16,
// then seven words for what the call leaves: -20 ESP at the measuring point, -24 EAX, -28 EDX,
// -32 EBX, -36 ESI, -40 EDI, -44 EBP, -48 ESP after the call. Below that the guard area (1 KiB and
// the alignment), from the measuring point up, each word of it the address of label 3 (just after
// the call); then the argument words. After the call the words of the guard area that no longer
// hold that address are counted. The callee target goes through winkit_target, since no register
// is free at the call; winkit_frame holds this call's EBP while it runs.
extern "C" {
const void* winkit_frame = nullptr;
const void* winkit_target = nullptr;
void winkit_call_raw(const void* function, const void* ecx, const uint32_t* words, uint32_t count,
                     winkit::RawCall* out);
}

// A naked function: the compiler adds no prologue or epilogue, the body is all of it.
extern "C" __attribute__((naked, cdecl)) void winkit_call_raw(const void*, const void*,
                                                              const uint32_t*, uint32_t,
                                                              winkit::RawCall*) {
  asm(R"(
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl _winkit_frame
    subl  $32, %esp
    movl  %ebp, _winkit_frame
    subl  $1024, %esp
    andl  $-16, %esp
    movl  %esp, -20(%ebp)
    movl  %esp, %edi
    leal  -48(%ebp), %ecx
    subl  %esp, %ecx
    shrl  $2, %ecx
    movl  $3f, %eax
    cld
    rep stosl
    movl  20(%ebp), %ecx
    movl  16(%ebp), %edx
1:
    testl %ecx, %ecx
    jz    2f
    pushl -4(%edx,%ecx,4)
    decl  %ecx
    jmp   1b
2:
    movl  8(%ebp), %eax
    movl  %eax, _winkit_target
    movl  12(%ebp), %ecx
    movl  $0xA5A5A5A5, %eax
    movl  $0xD5D5D5D5, %edx
    movl  $0x5EB05EB0, %ebx
    movl  $0x5E515E51, %esi
    movl  $0x5ED15ED1, %edi
    movl  $0x5EB95EB9, %ebp
    call  *_winkit_target
3:
    movl  _winkit_frame, %ecx
    movl  %eax, -24(%ecx)
    movl  %edx, -28(%ecx)
    movl  %ebx, -32(%ecx)
    movl  %esi, -36(%ecx)
    movl  %edi, -40(%ecx)
    movl  %ebp, -44(%ecx)
    movl  %esp, -48(%ecx)
    movl  %ecx, %ebp
    movl  -16(%ebp), %eax
    movl  %eax, _winkit_frame
    movl  24(%ebp), %ecx
    movl  -24(%ebp), %eax
    movl  %eax, 0(%ecx)
    movl  -28(%ebp), %eax
    movl  %eax, 4(%ecx)
    movl  -48(%ebp), %eax
    subl  -20(%ebp), %eax
    movl  %eax, 8(%ecx)
    movl  -32(%ebp), %eax
    movl  %eax, 12(%ecx)
    movl  -36(%ebp), %eax
    movl  %eax, 16(%ecx)
    movl  -40(%ebp), %eax
    movl  %eax, 20(%ecx)
    movl  -44(%ebp), %eax
    movl  %eax, 24(%ecx)
    movl  -20(%ebp), %edx
    xorl  %eax, %eax
4:
    leal  -48(%ebp), %esi
    cmpl  %esi, %edx
    jae   6f
    cmpl  $3b, (%edx)
    je    5f
    incl  %eax
5:
    addl  $4, %edx
    jmp   4b
6:
    movl  %eax, 28(%ecx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
}

namespace winkit {

static_assert(sizeof(RawCall) == 32, "the thunk stores eight words");
static_assert(kSentinelEax == 0xA5A5A5A5u && kSentinelEdx == 0xD5D5D5D5u &&
                  kSentinelEbx == 0x5EB05EB0u && kSentinelEsi == 0x5E515E51u &&
                  kSentinelEdi == 0x5ED15ED1u && kSentinelEbp == 0x5EB95EB9u,
              "the thunk loads these values");

RawCall CallRaw(const void* function, const void* ecx, const uint32_t* words, uint32_t count) {
  RawCall out{};
  winkit_call_raw(function, ecx, words, count < kMaxWords ? count : kMaxWords, &out);
  return out;
}

bool CallerStackKept(const RawCall& raw) {
  return raw.guardWritten == 0;
}

bool CalleeSavedKept(const RawCall& raw) {
  return raw.ebx == kSentinelEbx && raw.esi == kSentinelEsi && raw.edi == kSentinelEdi &&
         raw.ebp == kSentinelEbp;
}

}  // namespace winkit
