// A PE image (a Windows DLL or program) read from its file, for the steps that tell what a file
// is without loading it: about (the version resource, the exports) and check (the machine, the
// kind of file, the libraries it imports).
//
// Every offset is checked against the bytes read before use; a malformed table is reported by the
// caller, not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvu::host {

// The COFF header's machine field of a 32-bit x86 image, and the characteristic of a DLL.
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;
constexpr std::uint16_t kCharacteristicDll = 0x2000;

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  std::optional<std::uint16_t> U16(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::optional<std::uint32_t> U32(std::size_t at) const {
    const auto low = U16(at);
    const auto high = U16(at + 2);
    if (!low || !high) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(*low | static_cast<std::uint32_t>(*high) << 16);
  }
  // An 8-bit text ended by a NUL, or nothing when it runs past the file.
  std::optional<std::string> Text(std::size_t at) const {
    std::string text;
    for (std::size_t i = at; i < bytes_.size(); ++i) {
      if (bytes_[i] == 0) {
        return text;
      }
      text += static_cast<char>(bytes_[i]);
    }
    return std::nullopt;
  }
  // A UTF-16 text ended by a NUL within [at, end); characters outside ASCII become '?'. Sets
  // *after to the offset behind the NUL.
  std::optional<std::string> Wide(std::size_t at, std::size_t end, std::size_t* after) const {
    std::string text;
    for (std::size_t i = at; i + 2 <= end; i += 2) {
      const auto unit = U16(i);
      if (!unit) {
        return std::nullopt;
      }
      if (*unit == 0) {
        *after = i + 2;
        return text;
      }
      text += *unit < 0x80 ? static_cast<char>(*unit) : '?';
    }
    return std::nullopt;
  }
  std::size_t size() const { return bytes_.size(); }

  // The layout of the headers; false when the file is not a PE image.
  bool ReadHeaders() {
    const auto mz = U16(0);
    const auto pe_at = U32(0x3C);
    if (!mz || *mz != 0x5A4D || !pe_at || U32(*pe_at) != 0x00004550u) {
      return false;
    }
    const std::size_t coff = *pe_at + 4;
    const auto machine = U16(coff);
    const auto characteristics = U16(coff + 18);
    if (!machine || !characteristics) {
      return false;
    }
    machine_ = *machine;
    characteristics_ = *characteristics;
    const auto sections = U16(coff + 2);
    const auto optional_size = U16(coff + 16);
    const std::size_t optional = coff + 20;
    const auto magic = U16(optional);
    if (!sections || !optional_size || !magic || (*magic != 0x10B && *magic != 0x20B)) {
      return false;
    }
    const std::size_t directories = optional + (*magic == 0x10B ? 96 : 112);
    const auto count = U32(directories - 4);
    if (!count) {
      return false;
    }
    directory_count_ = *count;
    directories_ = directories;
    sections_ = optional + *optional_size;
    section_count_ = *sections;
    return true;
  }

  // The COFF header's machine and characteristics (after ReadHeaders).
  std::uint16_t machine() const { return machine_; }
  std::uint16_t characteristics() const { return characteristics_; }

  // The names of the libraries the import table names, in its order, at most `most` of them;
  // nothing when the table is malformed (a name outside the file or longer than a file name).
  std::optional<std::vector<std::string>> Imports(std::size_t most = 1024) const {
    std::vector<std::string> names;
    const auto imports = Directory(1);
    if (!imports) {
      return names;  // no import table: it imports nothing
    }
    const auto at = Offset(imports->first);
    if (!at) {
      return std::nullopt;
    }
    constexpr std::size_t kDescriptor = 20;
    constexpr std::size_t kLongestName = 260;
    for (std::size_t i = 0; i < most; ++i) {
      const std::size_t descriptor = *at + kDescriptor * i;
      const auto lookup = U32(descriptor);
      const auto name = U32(descriptor + 12);
      const auto thunks = U32(descriptor + 16);
      if (!lookup || !name || !thunks) {
        return std::nullopt;
      }
      if (*name == 0 && *lookup == 0 && *thunks == 0) {
        break;  // the table's closing entry
      }
      const auto name_at = Offset(*name);
      const auto text = name_at ? Text(*name_at) : std::nullopt;
      if (!text || text->empty() || text->size() > kLongestName) {
        return std::nullopt;
      }
      names.push_back(*text);
    }
    return names;
  }

  // Data directory `index`: its RVA and size, or nothing when absent.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> Directory(std::uint32_t index) const {
    if (index >= directory_count_) {
      return std::nullopt;
    }
    const auto rva = U32(directories_ + 8 * index);
    const auto size = U32(directories_ + 8 * index + 4);
    if (!rva || !size || *rva == 0) {
      return std::nullopt;
    }
    return std::make_pair(*rva, *size);
  }

  // The file offset of an RVA, or nothing when no section holds it in the file.
  std::optional<std::size_t> Offset(std::uint32_t rva) const {
    for (std::uint32_t i = 0; i < section_count_; ++i) {
      const std::size_t header = sections_ + 40 * i;
      const auto virtual_size = U32(header + 8);
      const auto address = U32(header + 12);
      const auto raw_size = U32(header + 16);
      const auto raw = U32(header + 20);
      if (!virtual_size || !address || !raw_size || !raw) {
        return std::nullopt;
      }
      if (rva >= *address && rva - *address < *raw_size) {
        const std::size_t at = static_cast<std::size_t>(*raw) + (rva - *address);
        return at < bytes_.size() ? std::optional<std::size_t>(at) : std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<unsigned char> bytes_;
  std::size_t directories_ = 0;
  std::uint32_t directory_count_ = 0;
  std::size_t sections_ = 0;
  std::uint32_t section_count_ = 0;
  std::uint16_t machine_ = 0;
  std::uint16_t characteristics_ = 0;
};

// The file's bytes, at most `most` of them (64 MiB by default: far more than any driver or card
// library holds); nothing when it cannot be read. A longer file is read that far: what lies
// beyond is then missing to the tables that point there.
std::optional<std::vector<unsigned char>> ReadImageFile(const std::string& path,
                                                        std::size_t most = std::size_t{64} << 20);

}  // namespace korvu::host
