// Driver-like code that does use the heap, built with the driver's flags into the same counted
// module as the driver, so that the counting is seen to catch what it is there to catch. Nothing in
// the driver calls these; the test calls them by name, each with a path to read where it needs one.
// The last two make the C library allocate for itself (file reading, library loading), which must
// not count.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Keeps the compiler from removing an allocation whose block is never used.
template <typename T>
void Escape(T* block) {
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

struct alignas(64) WideBlock {
  char bytes[64];
};

}  // namespace

extern "C" {

int vz_probe_nothing(const char*) {
  return 0;
}

int vz_probe_malloc_free(const char*) {
  void* block = std::malloc(32);
  Escape(block);
  std::free(block);
  return 0;
}

int vz_probe_calloc_realloc_free(const char*) {
  void* block = std::calloc(4, 8);
  Escape(block);
  block = std::realloc(block, 4096);
  Escape(block);
  std::free(block);
  return 0;
}

int vz_probe_strdup_free(const char* path) {
  char* copy = strdup(path);
  Escape(copy);
  std::free(copy);
  return 0;
}

int vz_probe_new_delete(const char*) {
  int* value = new int(7);
  Escape(value);
  delete value;
  return 0;
}

int vz_probe_new_delete_array(const char*) {
  char* text = new char[300];
  Escape(text);
  delete[] text;
  return 0;
}

int vz_probe_aligned_new_delete(const char*) {
  WideBlock* block = new WideBlock;
  Escape(block);
  delete block;
  return 0;
}

// A standard string too long for its own inner buffer: one block, from the inlined code or from the
// library's.
int vz_probe_std_string(const char* path) {
  std::string text(path);
  text.append(64, 'x');
  Escape(text.data());
  return static_cast<int>(text.size() & 1);
}

int vz_probe_c_library_reads_a_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return 1;
  const int first = std::fgetc(file);
  std::fclose(file);
  return first == EOF ? 1 : 0;
}

int vz_probe_c_library_loads_a_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return 1;
  const bool found = dlsym(library, "KORVU_WriteByte") != nullptr;
  dlclose(library);
  return found ? 0 : 1;
}

}  // extern "C"
