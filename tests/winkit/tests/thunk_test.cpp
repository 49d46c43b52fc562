// The thunk against callees written in assembly that each keep or break one rule: the thunk must
// report the stack and every register exactly as the callee left them.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "winkit/thiscall.h"

extern "C" {
void thunk_test_thiscall_one();    // returns its one argument plus ECX, pops one word
void thunk_test_cdecl_two();       // returns the sum of its two arguments, pops nothing
void thunk_test_pops_two();        // pops two words
void thunk_test_writes_nothing();  // returns at once
void thunk_test_clobbers_ebx();
void thunk_test_clobbers_esi();
void thunk_test_clobbers_edi();
void thunk_test_clobbers_ebp();
void thunk_test_sets_edx();          // EDX := 7, EAX := 9
void thunk_test_writes_above_one();  // writes the word above its one argument
void thunk_test_returns_high();      // drops its return address and returns from the word above
}

asm(R"(
    .text
    .globl _thunk_test_thiscall_one
_thunk_test_thiscall_one:
    movl  4(%esp), %eax
    addl  %ecx, %eax
    ret   $4
    .globl _thunk_test_cdecl_two
_thunk_test_cdecl_two:
    movl  4(%esp), %eax
    addl  8(%esp), %eax
    ret
    .globl _thunk_test_pops_two
_thunk_test_pops_two:
    xorl  %eax, %eax
    ret   $8
    .globl _thunk_test_writes_nothing
_thunk_test_writes_nothing:
    ret
    .globl _thunk_test_clobbers_ebx
_thunk_test_clobbers_ebx:
    xorl  %ebx, %ebx
    ret
    .globl _thunk_test_clobbers_esi
_thunk_test_clobbers_esi:
    xorl  %esi, %esi
    ret
    .globl _thunk_test_clobbers_edi
_thunk_test_clobbers_edi:
    xorl  %edi, %edi
    ret
    .globl _thunk_test_clobbers_ebp
_thunk_test_clobbers_ebp:
    xorl  %ebp, %ebp
    ret
    .globl _thunk_test_sets_edx
_thunk_test_sets_edx:
    movl  $7, %edx
    movl  $9, %eax
    ret
    .globl _thunk_test_writes_above_one
_thunk_test_writes_above_one:
    movl  $0, 8(%esp)
    ret   $4
    .globl _thunk_test_returns_high
_thunk_test_returns_high:
    addl  $4, %esp
    ret
)");

namespace {

using winkit::RawCall;

struct Row {
  const char* what;
  void (*function)();
  uint32_t words;
  int32_t espDelta;
  uint32_t RawCall::*clobbered;  // the one register the callee zeroes, or null
  uint32_t guardWritten;         // words above the arguments the callee overwrites
};

const Row kRows[] = {
    {"a __thiscall callee popping its one word", thunk_test_thiscall_one, 1, 0, nullptr, 0},
    {"the same callee given two words", thunk_test_thiscall_one, 2, -4, nullptr, 0},
    {"a __cdecl callee of two words", thunk_test_cdecl_two, 2, -8, nullptr, 0},
    {"a callee popping two words given one", thunk_test_pops_two, 1, 4, nullptr, 0},
    {"a callee popping two words given none", thunk_test_pops_two, 0, 8, nullptr, 0},
    {"a callee of no words", thunk_test_writes_nothing, 0, 0, nullptr, 0},
    {"EBX zeroed", thunk_test_clobbers_ebx, 0, 0, &RawCall::ebx, 0},
    {"ESI zeroed", thunk_test_clobbers_esi, 0, 0, &RawCall::esi, 0},
    {"EDI zeroed", thunk_test_clobbers_edi, 0, 0, &RawCall::edi, 0},
    {"EBP zeroed", thunk_test_clobbers_ebp, 0, 0, &RawCall::ebp, 0},
    {"a callee writing above its one argument", thunk_test_writes_above_one, 1, 0, nullptr, 1},
    {"the same callee given two words: the word it writes is its caller's",
     thunk_test_writes_above_one, 2, -4, nullptr, 0},
    // Its return address is dropped, so it returns through the first word above it: the thunk's
    // guard brings it back, and ESP shows it.
    {"a callee returning from the word above its return address", thunk_test_returns_high, 0, 4,
     nullptr, 0},
};

const void* Address(void (*function)()) {
  return reinterpret_cast<const void*>(function);
}

TEST(Thunk, ReportsTheStackAndEachCalleeSavedRegisterAsLeft) {
  const uint32_t words[] = {40, 2};
  const struct {
    uint32_t RawCall::*field;
    uint32_t sentinel;
  } registers[] = {{&RawCall::ebx, winkit::kSentinelEbx},
                   {&RawCall::esi, winkit::kSentinelEsi},
                   {&RawCall::edi, winkit::kSentinelEdi},
                   {&RawCall::ebp, winkit::kSentinelEbp}};
  for (size_t row = 0; row < std::size(kRows); ++row) {
    const Row& r = kRows[row];
    const RawCall raw = winkit::CallRaw(Address(r.function), nullptr, words, r.words);
    EXPECT_EQ(raw.espDelta, r.espDelta) << "row " << row << " (" << r.what << ")";
    for (const auto& reg : registers) {
      EXPECT_EQ(raw.*reg.field, reg.field == r.clobbered ? 0u : reg.sentinel)
          << "row " << row << " (" << r.what << ")";
    }
    EXPECT_EQ(raw.guardWritten, r.guardWritten) << "row " << row << " (" << r.what << ")";
    EXPECT_EQ(winkit::CalleeSavedKept(raw), r.clobbered == nullptr) << "row " << row;
    EXPECT_EQ(winkit::CallerStackKept(raw), r.guardWritten == 0) << "row " << row;
    EXPECT_EQ(winkit::KeptAcross(raw, 0),
              r.clobbered == nullptr && r.espDelta == 0 && r.guardWritten == 0)
        << "row " << row;
  }
}

TEST(Thunk, PassesTheWordsInOrderAndTheObjectInEcx) {
  const uint32_t words[] = {40, 2};
  const auto* object = reinterpret_cast<const void*>(uintptr_t{1000});
  EXPECT_EQ(winkit::CallRaw(Address(thunk_test_thiscall_one), object, words, 1).eax, 1040u);
  const uint32_t three[] = {5, 6, 7};
  EXPECT_EQ(winkit::CallRaw(Address(thunk_test_cdecl_two), nullptr, three + 1, 2).eax, 13u);
}

TEST(Thunk, LeavesTheEaxAndEdxSentinelsToACalleeThatWritesNeither) {
  const RawCall none = winkit::CallRaw(Address(thunk_test_writes_nothing), nullptr, nullptr, 0);
  EXPECT_EQ(none.eax, winkit::kSentinelEax);
  EXPECT_EQ(none.edx, winkit::kSentinelEdx);
  const RawCall both = winkit::CallRaw(Address(thunk_test_sets_edx), nullptr, nullptr, 0);
  EXPECT_EQ(both.eax, 9u);
  EXPECT_EQ(both.edx, 7u);
}

// A callee that itself calls through the thunk: both calls come back with their own frames.
int32_t g_inner = 0;
extern "C" __attribute__((cdecl)) int32_t NestedCallee(uint32_t word) {
  const uint32_t words[] = {word};
  const RawCall inner = winkit::CallRaw(Address(thunk_test_thiscall_one), nullptr, words, 1);
  g_inner = winkit::KeptAcross(inner, 0) ? static_cast<int32_t>(inner.eax) : -1;
  return g_inner + 1;
}

TEST(Thunk, NestsInsideACallee) {
  const uint32_t words[] = {41};
  const RawCall outer =
      winkit::CallRaw(reinterpret_cast<const void*>(&NestedCallee), nullptr, words, 1);
  EXPECT_EQ(g_inner, 41);
  EXPECT_EQ(outer.eax, 42u);
  EXPECT_EQ(outer.espDelta, -4);  // a __cdecl callee
  EXPECT_TRUE(winkit::CalleeSavedKept(outer));
}

}  // namespace
