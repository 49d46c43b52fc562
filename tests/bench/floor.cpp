#include "floor.h"

namespace vz::bench {

__attribute__((noinline)) void FloorSpeak(WriteByteFn writeByte, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    writeByte(byte == '\n' ? 0 : static_cast<int8_t>(byte));
  }
  writeByte(0);
}

}  // namespace vz::bench
