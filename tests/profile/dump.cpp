// The dump: every path of the corpus list, every set of defaults, every key of the driver.
#include "dump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "settings/settings_keys.h"

namespace profiletest {
namespace {

using vz::settings::KeyKind;
using vz::settings::kKeyCount;
using vz::settings::kKeys;
using vz::settings::kTextCapacity;

// Bytes after the buffer that a read must leave alone, and the byte the buffer starts out with.
constexpr size_t kGuardLength = 16;
constexpr unsigned char kSentinel = 0xCC;

// The default one key is read with: a number for the integer keys, a text for the text keys.
struct Default {
  uint32_t number;
  std::string text;
};

struct DefaultSet {
  const char* name;
  std::vector<Default> defaults;  // by key, in the key table's order
};

std::string Letters(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  return text;
}

// The text between double quotes. (Built by appending: GCC 12 warns wrongly about operator+ here.)
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// Field values LoadSettings can find when it runs. Texts are at most 127 characters, as a field
// holds; the 16-bit fields' defaults have zero high bits. The flag's default is fixed.
std::vector<DefaultSet> DefaultSets() {
  return {
      {"fresh",
       {{0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""}}},
      {"opened",
       {{6, ""},
        {5, ""},
        {50, ""},
        {5, ""},
        {40, ""},
        {0, "Paul"},
        {0, "English"},
        {1, ""},
        {1, ""},
        {1, ""},
        {10, ""},
        {20, ""},
        {10, ""},
        {100, ""},
        {50, ""},
        {20, ""},
        {0, ""}}},
      {"wide",
       {{4294967295u, ""},
        {2147483648u, ""},
        {123456789, ""},
        {65535, ""},
        {32768, ""},
        {0, "'Anna'  "},
        {0, "  Bob \t "},
        {65535, ""},
        {0, ""},
        {7, ""},
        {4294967294u, ""},
        {1, ""},
        {0, ""},
        {65534, ""},
        {1, ""},
        {32767, ""},
        {0, ""}}},
      {"quoted",
       {{1, ""},
        {2, ""},
        {3, ""},
        {4, ""},
        {5, ""},
        {0, "'x'"},
        {0, Quoted(Letters(125))},
        {6, ""},
        {7, ""},
        {8, ""},
        {9, ""},
        {10, ""},
        {11, ""},
        {12, ""},
        {13, ""},
        {14, ""},
        {0, ""}}},
      {"long",
       {{100, ""},
        {200, ""},
        {300, ""},
        {400, ""},
        {500, ""},
        {0, Letters(127)},
        {0, Letters(100) + std::string(27, ' ')},
        {600, ""},
        {700, ""},
        {800, ""},
        {900, ""},
        {1000, ""},
        {1100, ""},
        {1200, ""},
        {1300, ""},
        {1400, ""},
        {0, ""}}},
  };
}

std::string Shown(const char* text, size_t length) {
  std::string shown = "\"";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F || c == '\\' || c == '"') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "\"";
}

bool ReadList(const std::string& path, std::vector<std::string>& entries) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read the list %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '\n') {
      entries.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return !entries.empty();
}

// A text read's buffer (kTextCapacity bytes and the guard after them), shown; false when the read
// broke the buffer.
bool ShowText(const std::vector<char>& buffer, std::string& line) {
  const void* end = std::memchr(buffer.data(), '\0', kTextCapacity);
  const size_t length = end == nullptr
                            ? kTextCapacity
                            : static_cast<size_t>(static_cast<const char*>(end) - buffer.data());
  line += Shown(buffer.data(), length);
  bool sound = end != nullptr;
  if (!sound) {
    line += " !unterminated";
  }
  for (size_t i = kTextCapacity; i < buffer.size(); ++i) {
    if (static_cast<unsigned char>(buffer[i]) != kSentinel) {
      line += " !past-buffer";
      sound = false;
      break;
    }
  }
  return sound;
}

std::vector<char> TextBuffer() {
  return std::vector<char>(kTextCapacity + kGuardLength, static_cast<char>(kSentinel));
}

// One text read into a buffer of LoadSettings' size; false when it broke the buffer.
bool DumpText(const vz::settings::SettingsKey& key, const std::string& given, const char* path,
              const ProfileCalls& calls, std::string& line) {
  std::vector<char> buffer = TextBuffer();
  const std::string fallback = given;  // apart from the buffer, as LoadSettings has it
  calls.readText(key.section, key.name, fallback.c_str(), buffer.data(), kTextCapacity, path);
  return ShowText(buffer, line);
}

// The integer key's default in a set, as DumpKey reads it.
uint32_t IntegerDefault(const vz::settings::SettingsKey& key, const Default& given) {
  return key.kind == KeyKind::kFlag ? vz::settings::kFlagDefault : given.number;
}

// One key read as LoadSettings reads it; false when a text read broke its buffer.
bool DumpKey(const vz::settings::SettingsKey& key, const Default& given, const char* path,
             const ProfileCalls& calls, std::string& line) {
  switch (key.kind) {
    case KeyKind::kNumber32:
    case KeyKind::kNumber16:
    case KeyKind::kFlag: {
      line +=
          std::to_string(calls.readInt(key.section, key.name, IntegerDefault(key, given), path));
      return true;
    }
    case KeyKind::kText: {
      // As LoadSettings reads it, and once more with the field's text as the default, which shows
      // how the reader treats a default.
      bool sound = DumpText(key, vz::settings::kAbsentText, path, calls, line);
      line += " | ";
      sound = DumpText(key, given.text, path, calls, line) && sound;
      return sound;
    }
  }
  return false;
}

// Every key of a set read as DumpKey reads it, all in one call of the list reader: the seventeen
// reads, then a second read of each text key with the field's text as the default. The lines come
// out as DumpKey writes them. False when a text read broke its buffer.
bool DumpList(const DefaultSet& set, const std::string& entry, const char* path,
              const ProfileCalls& calls, std::string& text) {
  std::vector<vz::platform::ProfileRead> reads;
  std::vector<std::vector<char>> buffers;
  std::vector<std::string> fallbacks;  // apart from the buffers, as LoadSettings has them
  buffers.reserve(2 * kKeyCount);
  fallbacks.reserve(kKeyCount);
  std::vector<size_t> second(kKeyCount, 0);  // a text key's second read
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < kKeyCount; ++k) {
      const vz::settings::SettingsKey& key = kKeys[k];
      const bool isText = key.kind == KeyKind::kText;
      if (round == 1 && !isText) {
        continue;
      }
      if (round == 1) {
        second[k] = reads.size();
      }
      if (isText) {
        buffers.push_back(TextBuffer());
        fallbacks.push_back(round == 0 ? vz::settings::kAbsentText : set.defaults[k].text);
        reads.push_back({key.section, key.name, vz::platform::ProfileValue::kText, 0,
                         fallbacks.back().c_str(), buffers.back().data(), kTextCapacity, 0});
      } else {
        buffers.emplace_back();
        reads.push_back({key.section, key.name, vz::platform::ProfileValue::kInteger,
                         IntegerDefault(key, set.defaults[k]), nullptr, nullptr, 0, 0});
      }
    }
  }
  calls.readList(path, reads.data(), static_cast<uint32_t>(reads.size()));
  bool sound = true;
  for (size_t k = 0; k < kKeyCount; ++k) {
    std::string line = entry + " " + set.name + " " + kKeys[k].section + "/" + kKeys[k].name + " ";
    if (kKeys[k].kind == KeyKind::kText) {
      sound = ShowText(buffers[k], line) && sound;
      line += " | ";
      sound = ShowText(buffers[second[k]], line) && sound;
    } else {
      line += std::to_string(reads[k].number);
    }
    text += line + "\n";
  }
  return sound;
}

}  // namespace

int DumpCorpus(const std::string& dir, const std::string& outPath, const ProfileCalls& calls) {
  std::vector<std::string> entries;
  if (!ReadList(calls.nativePath(dir + "/" + kListName), entries)) {
    return 1;
  }
  const std::vector<DefaultSet> sets = DefaultSets();
  for (const DefaultSet& set : sets) {
    if (set.defaults.size() != kKeyCount) {
      std::fprintf(stderr, "default set %s does not cover every key\n", set.name);
      return 1;
    }
    for (size_t k = 0; k < kKeyCount; ++k) {
      const Default& given = set.defaults[k];
      if ((kKeys[k].kind == KeyKind::kNumber16 && given.number > 0xFFFF) ||
          given.text.size() >= kTextCapacity) {
        std::fprintf(stderr, "default set %s: key %s holds a default no field can\n", set.name,
                     kKeys[k].name);
        return 1;
      }
    }
  }

  std::string text;
  bool sound = true;
  for (const std::string& entry : entries) {
    const std::string path = calls.nativePath(dir + "/" + entry);
    for (const DefaultSet& set : sets) {
      if (calls.readList != nullptr) {
        sound = DumpList(set, entry, path.c_str(), calls, text) && sound;
        continue;
      }
      for (size_t k = 0; k < kKeyCount; ++k) {
        std::string line =
            entry + " " + set.name + " " + kKeys[k].section + "/" + kKeys[k].name + " ";
        sound = DumpKey(kKeys[k], set.defaults[k], path.c_str(), calls, line) && sound;
        text += line + "\n";
      }
    }
  }

  FILE* out = std::fopen(calls.nativePath(outPath).c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  if (!sound) {
    std::fprintf(stderr, "a text read wrote past its buffer or left it unterminated (see %s)\n",
                 outPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace profiletest
