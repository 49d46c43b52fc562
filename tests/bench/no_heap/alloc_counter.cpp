/*
 * Each wrapper adds one to its own slot in a shared table and then passes the request to the C
 * library. StartCounting and StopCounting bracket the measured stretch: the first clears the table
 * and opens the gate that Count tests, the second closes it and sums the slots into four totals
 * and a text. The replaced global operators at the end have two slots of their own, which keeps
 * the runtime's calls apart from the driver's. The wrapped new and delete go straight to the C
 * allocator, since passing through the global operators would count one call twice.
 */
#include "alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vz::bench {

namespace {

// Every allocator the driver's references are redirected from. The order is that of kNames.
enum Counted : int {
  kMalloc,
  kCalloc,
  kRealloc,
  kReallocarray,
  kAlignedAlloc,
  kPosixMemalign,
  kMemalign,
  kValloc,
  kPvalloc,
  kStrdup,
  kStrndup,
  kFree,
  kNew,
  kNewArray,
  kNewNothrow,
  kNewArrayNothrow,
  kNewAligned,
  kNewArrayAligned,
  kNewAlignedNothrow,
  kNewArrayAlignedNothrow,
  // From here to kDeleteArrayNothrow the kinds must stay contiguous, because IsRelease tests them
  // as a range. An allocating kind inserted among them would be summed as a release.
  kDelete,
  kDeleteArray,
  kDeleteSized,
  kDeleteArraySized,
  kDeleteAligned,
  kDeleteArrayAligned,
  kDeleteSizedAligned,
  kDeleteArraySizedAligned,
  kDeleteNothrow,
  kDeleteArrayNothrow,
  kRuntimeNew,
  kRuntimeDelete,
  kCountedKinds
};

// A kind added to the enum without a name here would leave a null pointer in the last entry, and
// StopCounting builds a std::string from the entry of any kind that was counted.
constexpr const char* kNames[kCountedKinds] = {
    "malloc",
    "calloc",
    "realloc",
    "reallocarray",
    "aligned_alloc",
    "posix_memalign",
    "memalign",
    "valloc",
    "pvalloc",
    "strdup",
    "strndup",
    "free",
    "operator new",
    "operator new[]",
    "operator new(nothrow)",
    "operator new[](nothrow)",
    "operator new(align)",
    "operator new[](align)",
    "operator new(align, nothrow)",
    "operator new[](align, nothrow)",
    "operator delete",
    "operator delete[]",
    "operator delete(size)",
    "operator delete[](size)",
    "operator delete(align)",
    "operator delete[](align)",
    "operator delete(size, align)",
    "operator delete[](size, align)",
    "operator delete(nothrow)",
    "operator delete[](nothrow)",
    "global operator new (runtime)",
    "global operator delete (runtime)",
};

bool counting = false;
uint64_t counts[kCountedKinds];

// kFree sits among the C functions, outside the range of delete forms, so it is tested by itself.
// A realloc is not a release: calloc, realloc and free in turn give two allocations and one
// release.
bool IsRelease(int kind) {
  return kind == kFree || (kind >= kDelete && kind <= kDeleteArrayNothrow) ||
         kind == kRuntimeDelete;
}

// Callers count before they allocate, so a request that then fails is counted too.
void Count(Counted kind) {
  if (counting)
    ++counts[kind];
}

[[noreturn]] void OutOfMemory() {
  std::abort();
}

// Never returns null. A request for 0 bytes takes 1, because operator new must give a non-null
// pointer while malloc(0) may return null.
void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr)
    OutOfMemory();
  return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  // The size is rounded up to a multiple of the alignment, as C11 asks of aligned_alloc: 100 bytes
  // at alignment 64 become 163 / 64 * 64 = 128. Size 0 rounds to 0, and the next line then takes
  // one whole alignment unit.
  const size_t rounded = (size + align - 1) / align * align;
  void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (block == nullptr)
    OutOfMemory();
  return block;
}

}  // namespace

void StartCounting() {
  std::memset(counts, 0, sizeof counts);
  counting = true;
}

// The table is left as it is, so a second call without a StartCounting between them returns the
// same figures again.
HeapCounts StopCounting() {
  // This has to come first: building the detail text below can allocate through this program's
  // operator new, which would otherwise add to kRuntimeNew during the summing.
  counting = false;
  HeapCounts result;
  for (int kind = 0; kind < kCountedKinds; ++kind) {
    if (counts[kind] != 0) {
      result.detail += result.detail.empty() ? "" : ", ";
      // One malloc and two frees read "malloc x1, free x2", in the order of the enum and not of
      // the calls.
      result.detail += std::string(kNames[kind]) + " x" + std::to_string(counts[kind]);
    }
    if (kind == kRuntimeNew) {
      result.runtimeAllocations += counts[kind];
    } else if (kind == kRuntimeDelete) {
      result.runtimeReleases += counts[kind];
    } else if (IsRelease(kind)) {
      result.driverReleases += counts[kind];
    } else {
      result.driverAllocations += counts[kind];
    }
  }
  if (result.detail.empty())
    result.detail = "none";
  return result;
}

}  // namespace vz::bench

using vz::bench::Allocate;
using vz::bench::AllocateAligned;
using vz::bench::Count;

// The redirected references of the driver's own code. Names and signatures are the C library's and
// the Itanium C++ ABI's manglings for a 64-bit size_t.
extern "C" {

// The code here must be linked without the redirection, or std::malloc would lead back into this
// wrapper without end.
void* __wrap_malloc(size_t size) {
  Count(vz::bench::kMalloc);
  return std::malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  Count(vz::bench::kCalloc);
  return std::calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  Count(vz::bench::kRealloc);
  return std::realloc(block, size);
}
void* __wrap_reallocarray(void* block, size_t count, size_t size) {
  Count(vz::bench::kReallocarray);
  return reallocarray(block, count, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  Count(vz::bench::kAlignedAlloc);
  return std::aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  Count(vz::bench::kPosixMemalign);
  return posix_memalign(block, alignment, size);
}
void* __wrap_memalign(size_t alignment, size_t size) {
  Count(vz::bench::kMemalign);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void* __wrap_valloc(size_t size) {
  Count(vz::bench::kValloc);
  // Rounds up to whole units of 4096 bytes: 5000 becomes 9095 / 4096 * 4096 = 8192.
  return std::aligned_alloc(4096, (size + 4095) / 4096 * 4096);
}
void* __wrap_pvalloc(size_t size) {
  Count(vz::bench::kPvalloc);
  // One unit more than valloc takes, so 5000 bytes give 12288 and a size of 0 still gives 4096.
  return std::aligned_alloc(4096, (size + 4095) / 4096 * 4096 + 4096);
}
char* __wrap_strdup(const char* text) {
  Count(vz::bench::kStrdup);
  return strdup(text);
}
char* __wrap_strndup(const char* text, size_t size) {
  Count(vz::bench::kStrndup);
  return strndup(text, size);
}
void __wrap_free(void* block) {
  // A null block counts here and in the wrapped deletes below, unlike in the global operator
  // delete.
  Count(vz::bench::kFree);
  std::free(block);
}

void* __wrap__Znwm(size_t size) {
  Count(vz::bench::kNew);
  return Allocate(size);
}
void* __wrap__Znam(size_t size) {
  Count(vz::bench::kNewArray);
  return Allocate(size);
}
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t&) {
  Count(vz::bench::kNewNothrow);
  // Goes to malloc and not through Allocate, so that a failure reaches the caller as null instead
  // of ending the process.
  return std::malloc(size == 0 ? 1 : size);
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t&) {
  Count(vz::bench::kNewArrayNothrow);
  return std::malloc(size == 0 ? 1 : size);
}
void* __wrap__ZnwmSt11align_val_t(size_t size, std::align_val_t alignment) {
  Count(vz::bench::kNewAligned);
  return AllocateAligned(size, alignment);
}
void* __wrap__ZnamSt11align_val_t(size_t size, std::align_val_t alignment) {
  Count(vz::bench::kNewArrayAligned);
  return AllocateAligned(size, alignment);
}
void* __wrap__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t alignment,
                                                const std::nothrow_t&) {
  Count(vz::bench::kNewAlignedNothrow);
  return AllocateAligned(size, alignment);
}
void* __wrap__ZnamSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t alignment,
                                                const std::nothrow_t&) {
  Count(vz::bench::kNewArrayAlignedNothrow);
  return AllocateAligned(size, alignment);
}
void __wrap__ZdlPv(void* block) {
  Count(vz::bench::kDelete);
  std::free(block);
}
void __wrap__ZdaPv(void* block) {
  Count(vz::bench::kDeleteArray);
  std::free(block);
}
void __wrap__ZdlPvm(void* block, size_t) {
  Count(vz::bench::kDeleteSized);
  std::free(block);
}
void __wrap__ZdaPvm(void* block, size_t) {
  Count(vz::bench::kDeleteArraySized);
  std::free(block);
}
// The alignment, like the size in the sized forms, is not needed: free also releases blocks from
// aligned_alloc.
void __wrap__ZdlPvSt11align_val_t(void* block, std::align_val_t) {
  Count(vz::bench::kDeleteAligned);
  std::free(block);
}
void __wrap__ZdaPvSt11align_val_t(void* block, std::align_val_t) {
  Count(vz::bench::kDeleteArrayAligned);
  std::free(block);
}
void __wrap__ZdlPvmSt11align_val_t(void* block, size_t, std::align_val_t) {
  Count(vz::bench::kDeleteSizedAligned);
  std::free(block);
}
void __wrap__ZdaPvmSt11align_val_t(void* block, size_t, std::align_val_t) {
  Count(vz::bench::kDeleteArraySizedAligned);
  std::free(block);
}
void __wrap__ZdlPvRKSt9nothrow_t(void* block, const std::nothrow_t&) {
  Count(vz::bench::kDeleteNothrow);
  std::free(block);
}
void __wrap__ZdaPvRKSt9nothrow_t(void* block, const std::nothrow_t&) {
  Count(vz::bench::kDeleteArrayNothrow);
  std::free(block);
}

}  // extern "C"

// The program's global operator new and delete: what reaches them while counting is on came from
// code outside the wrapped references, on the driver's behalf. The aligned forms are left to the
// runtime; they end in aligned_alloc and free.
void* operator new(size_t size) {
  Count(vz::bench::kRuntimeNew);
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  // Forwards without counting, since the plain form already counts the call; the other array,
  // sized and nothrow forms below do likewise.
  return ::operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count(vz::bench::kRuntimeNew);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* block) noexcept {
  // Deleting null releases nothing and is left out of the count.
  if (block != nullptr)
    Count(vz::bench::kRuntimeDelete);
  std::free(block);
}
void operator delete[](void* block) noexcept {
  ::operator delete(block);
}
void operator delete(void* block, size_t) noexcept {
  ::operator delete(block);
}
void operator delete[](void* block, size_t) noexcept {
  ::operator delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  ::operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  ::operator delete(block);
}
