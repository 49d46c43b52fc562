// The `about` step: the version resource and the export table, read straight from the driver's
// file (a PE image), so that it shows the same on any system and never needs the card.
//
// The file is read whole and every offset is checked against its size before use; a malformed
// table is reported, not followed.
#include "korvu_host/about.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvu_host/pe_image.h"
#include "korvu_host/platform.h"

namespace korvu::host {

namespace {

// Marks a fixed-size value whose numeric version fields can be read; ShowVersion leaves out the
// numbers line when it is absent.
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
// Bounds the descent in FindVersionResource, so a directory that points back to itself cannot
// loop.
constexpr int kMaxResourceDepth = 3;  // type, name, language

std::string Dotted(std::uint32_t most, std::uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." +
         std::to_string(least >> 16) + "." + std::to_string(least & 0xFFFF);
}

// Rounds up to a multiple of four, because values and sibling blocks start on such boundaries: 13
// becomes 16, and 16 stays 16.
constexpr std::size_t Align4(std::size_t at) {
  return (at + 3) & ~static_cast<std::size_t>(3);
}

// One block of the version resource (VS_VERSIONINFO, StringFileInfo, StringTable, String, ...):
// wLength, wValueLength, wType, a UTF-16 key, the value, then child blocks up to wLength.
struct Block {
  // Unpadded, so a walk over siblings must pass it through Align4 to reach the next block.
  std::size_t end;  // behind the block
  std::string key;
  std::size_t value;     // offset of the value
  std::size_t children;  // offset of the first child
};

// Reads the block at a file offset, which must end by limit. Callers pass the enclosing block's
// end, so a child that claims to reach beyond its parent gives nullopt.
std::optional<Block> ReadBlock(const Image& image, std::size_t at, std::size_t limit) {
  const auto length = image.U16(at);
  const auto value_length = image.U16(at + 2);
  const auto type = image.U16(at + 4);
  // The three length and type words take 6 bytes, so a shorter length is impossible. Refusing it
  // also keeps the callers' loops moving: a length of 0 would bring them back to the same block.
  if (!length || !value_length || !type || *length < 6 || at + *length > limit) {
    return std::nullopt;
  }
  Block block;
  block.end = at + *length;
  std::size_t after = 0;
  // The key has no stored length; the read stops at the block's end, and the position it leaves in
  // after locates the value.
  const auto key = image.Wide(at + 6, block.end, &after);
  if (!key) {
    return std::nullopt;
  }
  block.key = *key;
  block.value = Align4(after);
  // A text value counts UTF-16 units, a binary one bytes.
  const std::size_t value_bytes = *type == 1 ? 2u * *value_length : *value_length;
  // With the value at 40, a text of 5 units takes 10 bytes and puts the children at 52. The result
  // may lie behind end for a block without children; the callers' loops then do not run.
  block.children = Align4(block.value + value_bytes);
  if (block.value > block.end) {
    return std::nullopt;
  }
  return block;
}

// The data of the first version resource: its file offset and size.
std::optional<std::pair<std::size_t, std::size_t>> FindVersionResource(const Image& image,
                                                                       std::size_t root) {
  // Descends one directory per level, from type to name to language, and takes the data entry the
  // last one points to. A failed read or a missing level gives nullopt.
  std::size_t directory = root;
  for (int depth = 0; depth < kMaxResourceDepth; ++depth) {
    // The 16-byte directory header ends with two counts, of entries with names and entries with
    // numbers. The 8-byte entries of both kinds follow as one array, so the loop below runs over
    // the sum.
    const auto named = image.U16(directory + 12);
    const auto numbered = image.U16(directory + 14);
    if (!named || !numbered) {
      return std::nullopt;
    }
    std::optional<std::uint32_t> target;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(*named) + *numbered; ++i) {
      const auto id = image.U32(directory + 16 + 8 * i);
      const auto offset = image.U32(directory + 16 + 8 * i + 4);
      if (!id || !offset) {
        return std::nullopt;
      }
      // The type must be RT_VERSION; below it, the first name and the first language will do.
      if (depth > 0 || *id == kVersionResourceType) {
        target = *offset;
        break;
      }
    }
    if (!target) {
      return std::nullopt;
    }
    // Entry offsets count from the root of the resource table, not from the current directory, and
    // the top bit is only a flag: 0x80000018 means a subdirectory at root + 0x18.
    const std::size_t next = root + (*target & ~kSubdirectoryFlag);
    if (depth + 1 < kMaxResourceDepth) {
      // The upper two levels must lead to another directory, and the last one must lead to data;
      // anything else is malformed.
      if ((*target & kSubdirectoryFlag) == 0) {
        return std::nullopt;
      }
      directory = next;
      continue;
    }
    const auto rva = image.U32(next);
    const auto size = image.U32(next + 4);
    if ((*target & kSubdirectoryFlag) != 0 || !rva || !size) {
      return std::nullopt;
    }
    // Unlike the entry offsets, the data's address is relative to the loaded image, so it has to
    // be mapped to a file offset. Its size is compared with the bytes left, since adding the two
    // could wrap where size_t has 32 bits.
    const auto at = image.Offset(*rva);
    if (!at || *size > image.size() - *at) {
      return std::nullopt;
    }
    return std::make_pair(*at, static_cast<std::size_t>(*size));
  }
  return std::nullopt;
}

// Prints the numeric versions, then every string of every string table. Lines already printed stay
// when a later block proves malformed and the result turns false.
bool ShowVersion(const Image& image, const Output& out) {
  const auto resources = image.Directory(2);
  const auto root = resources ? image.Offset(resources->first) : std::nullopt;
  const auto found = root ? FindVersionResource(image, *root) : std::nullopt;
  if (!found) {
    out.Line("no version resource");
    return resources == std::nullopt;  // a resource table without one is fine; a broken one not
  }
  const std::size_t limit = found->first + found->second;
  const auto info = ReadBlock(image, found->first, limit);
  if (!info || info->key != "VS_VERSION_INFO") {
    out.Error("the version resource is malformed");
    return false;
  }
  const auto signature = image.U32(info->value);
  if (signature && *signature == kFixedInfoSignature) {
    // Each version is two 32-bit words, the more significant one first, as Dotted expects.
    const auto file_ms = image.U32(info->value + 8);
    const auto file_ls = image.U32(info->value + 12);
    const auto product_ms = image.U32(info->value + 16);
    const auto product_ls = image.U32(info->value + 20);
    if (file_ms && file_ls && product_ms && product_ls) {
      out.Line("file version " + Dotted(*file_ms, *file_ls) + ", product version " +
               Dotted(*product_ms, *product_ls));
    }
  }
  // StringFileInfo, then each string table in it, then each string.
  for (std::size_t at = info->children; at < info->end;) {
    const auto child = ReadBlock(image, at, info->end);
    if (!child) {
      out.Error("the version resource is malformed");
      return false;
    }
    // Children with other keys are stepped over without an error.
    if (child->key == "StringFileInfo") {
      for (std::size_t t = child->children; t < child->end;) {
        const auto table = ReadBlock(image, t, child->end);
        if (!table) {
          out.Error("the version resource's string table is malformed");
          return false;
        }
        for (std::size_t s = table->children; s < table->end;) {
          const auto string = ReadBlock(image, s, table->end);
          std::size_t after = 0;
          const auto value = string ? image.Wide(string->value, string->end, &after) : std::nullopt;
          if (!string) {
            out.Error("a version string is malformed");
            return false;
          }
          // A string whose block is sound but whose value cannot be read is shown with an empty
          // value.
          out.Line(string->key + ": " + value.value_or(""));
          s = Align4(string->end);
        }
        t = Align4(table->end);
      }
    }
    at = Align4(child->end);
  }
  return true;
}

bool ShowExports(const Image& image, const Output& out) {
  const auto exports = image.Directory(0);
  const auto at = exports ? image.Offset(exports->first) : std::nullopt;
  if (!at) {
    out.Line("no export table");
    // A file with no export directory passes; a directory whose address maps to nothing in the
    // file fails.
    return exports == std::nullopt;
  }
  const auto name = image.U32(*at + 12);
  const auto base = image.U32(*at + 16);
  const auto functions = image.U32(*at + 20);
  const auto names = image.U32(*at + 24);
  const auto function_table = image.U32(*at + 28);
  const auto name_table = image.U32(*at + 32);
  const auto ordinal_table = image.U32(*at + 36);
  if (!name || !base || !functions || !names || !function_table || !name_table || !ordinal_table) {
    out.Error("the export table is malformed");
    return false;
  }
  const auto module_name_at = image.Offset(*name);
  const auto module_name = module_name_at ? image.Text(*module_name_at) : std::nullopt;
  out.Line("module name " + module_name.value_or("(none)"));
  const auto names_at = image.Offset(*name_table);
  const auto ordinals_at = image.Offset(*ordinal_table);
  // The count comes from the file, but the first entry that cannot be read ends the loop, so a
  // huge count does not run on past the data.
  for (std::uint32_t i = 0; i < *names; ++i) {
    // Two parallel arrays describe entry i: 4-byte name addresses and 2-byte indexes into the
    // function table.
    const auto name_rva = names_at ? image.U32(*names_at + 4 * i) : std::nullopt;
    const auto index = ordinals_at ? image.U16(*ordinals_at + 2 * i) : std::nullopt;
    const auto text_at = name_rva ? image.Offset(*name_rva) : std::nullopt;
    const auto text = text_at ? image.Text(*text_at) : std::nullopt;
    if (!text || !index) {
      out.Error("the export table is malformed");
      return false;
    }
    // The stored index counts from zero and the base is added: base 1 and index 4 give ordinal 5.
    out.Line("export " + *text + ", ordinal " + std::to_string(*base + *index));
  }
  if (*functions != *names) {
    out.Line(std::to_string(*functions) + " exports in all, " + std::to_string(*names) +
             " of them by name");
  }
  return true;
}

}  // namespace

bool ShowAbout(const DriverModule& module, const Output& out) {
  out.Line("about " + module.path());
  const auto bytes = ReadImageFile(module.path());
  if (!bytes) {
    out.Error("cannot read " + module.path());
    return false;
  }
  Image image(*bytes);
  bool ok = true;
  if (image.ReadHeaders()) {
    ok = ShowVersion(image, out);
    // ShowExports stands first so that it runs even after ShowVersion has failed.
    ok = ShowExports(image, out) && ok;
  } else {
    // Not a failure: ok stays true, and the interface version below comes from the module rather
    // than the file.
    out.Line("not a Windows DLL: no version resource, no export table");
  }
  char version[16];
  std::snprintf(version, sizeof version, "0x%08X", static_cast<unsigned>(module.export_version()));
  out.Line(std::string("interface version ") + version + " (GetTTSInterfaceVersion)");
  return ok;
}

// Prints nothing: an unreadable file, a malformed block and missing version texts all give
// nullopt.
std::optional<DriverVersions> ReadDriverVersions(const std::string& path) {
  const auto bytes = ReadImageFile(path);
  if (!bytes) {
    return std::nullopt;
  }
  Image image(*bytes);
  if (!image.ReadHeaders()) {
    return std::nullopt;
  }
  const auto resources = image.Directory(2);
  const auto root = resources ? image.Offset(resources->first) : std::nullopt;
  const auto found = root ? FindVersionResource(image, *root) : std::nullopt;
  const auto info =
      found ? ReadBlock(image, found->first, found->first + found->second) : std::nullopt;
  if (!info || info->key != "VS_VERSION_INFO") {
    return std::nullopt;
  }
  // The texts of the first string table, as about shows them.
  DriverVersions versions;
  for (std::size_t at = info->children; at < info->end;) {
    const auto child = ReadBlock(image, at, info->end);
    if (!child) {
      return std::nullopt;
    }
    if (child->key == "StringFileInfo") {
      // Only the first table is read, so texts in further tables are not considered. Without a
      // readable table the loop below is skipped.
      const auto table = ReadBlock(image, child->children, child->end);
      for (std::size_t s = table ? table->children : 0; table && s < table->end;) {
        const auto string = ReadBlock(image, s, table->end);
        if (!string) {
          return std::nullopt;
        }
        std::size_t after = 0;
        const auto value = image.Wide(string->value, string->end, &after);
        if (string->key == "FileVersion") {
          versions.file = value.value_or("");
        } else if (string->key == "ProductVersion") {
          versions.product = value.value_or("");
        }
        s = Align4(string->end);
      }
    }
    at = Align4(child->end);
  }
  // One of the two texts is enough; the other is then left empty.
  if (versions.file.empty() && versions.product.empty()) {
    return std::nullopt;
  }
  return versions;
}

}  // namespace korvu::host
