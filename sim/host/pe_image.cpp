// Reading a PE image's file, bounded.
#include "korvu_host/pe_image.h"

#include <cstdio>

#include "korvu_host/platform.h"

namespace korvu::host {

std::optional<std::vector<unsigned char>> ReadImageFile(const std::string& path, std::size_t most) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  std::size_t n = 0;
  // Each request is capped at the room left, so a limit of 5000 asks for 4096 and then 904 bytes;
  // a longer file is cut there.
  while (bytes.size() < most &&
         (n = std::fread(buffer, 1,
                         most - bytes.size() < sizeof buffer ? most - bytes.size() : sizeof buffer,
                         file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (!ok) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace korvu::host
