// Asks a profile reader about every path of a corpus, key by key as LoadSettings asks, and writes
// the answers one a line, so that the answers of two readers compare line by line.
//
// Each path is asked with several sets of defaults (field values LoadSettings can hold when it
// runs: a fresh driver, one after Open, and others; the integer keys take the field as their
// default). A text key is read twice: with LoadSettings' own default, and with a field text as the
// default (texts with blanks and quotes at their ends among them), which shows how a default is
// treated. A line:
//   <path in the list> <set> <section>/<key> <answer>[ | <answer with the field's text>]
// where an integer answer is decimal and a text answer is quoted with bytes outside printable
// ASCII (and \ and ") as \xHH. A text read that writes past the buffer or leaves it without a NUL
// is marked on its line and makes the dump fail. With a list reader, every key of a path and a set
// of defaults is asked in one call of it, as LoadSettings asks, and the lines are the same.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace profiletest {

struct ProfileCalls {
  uint32_t (*readInt)(const char* section, const char* key, uint32_t fallback, const char* path);
  void (*readText)(const char* section, const char* key, const char* fallback, char* out,
                   uint32_t capacity, const char* path);
  // The reader's own name for a path of the form /a/b.
  std::string (*nativePath)(const std::string& path);
  // When not null, the keys are asked through it instead, a list at a time.
  vz::platform::ProfileReader readList;
};

// Reads dir's list and writes the answers to outPath. Returns 0, or 1 when the list cannot be read,
// the output cannot be written or a text read broke its buffer.
int DumpCorpus(const std::string& dir, const std::string& outPath, const ProfileCalls& calls);

}  // namespace profiletest
