// Reading the settings file: the key table made into one list of profile reads, one call of the
// reader for all of them, and each answer stored in its field's width.
#include "settings/settings.h"

#include "util/text.h"

namespace vz::settings {

namespace {

using platform::ProfileRead;
using platform::ProfileValue;

constexpr size_t kTextKeys = CountOf(KeyKind::kText);

// The read of a key: an integer with the field's value as the default (a flag with kFlagDefault),
// or a text into a buffer of its own with kAbsentText as the default, so that the field keeps its
// bytes when the key is absent.
template <KeyKind kKind>
ProfileRead Ask(const SettingsKey& key, const typename FieldOf<kKind>::Type& field, char* text) {
  if constexpr (kKind == KeyKind::kText) {
    return {key.section, key.name, ProfileValue::kText, 0, kAbsentText, text, kTextCapacity, 0};
  } else {
    const uint32_t fallback = kKind == KeyKind::kFlag ? kFlagDefault : field;
    return {key.section, key.name, ProfileValue::kInteger, fallback, nullptr, nullptr, 0, 0};
  }
}

template <KeyKind kKind>
void Store(const ProfileRead& read, typename FieldOf<kKind>::Type& field) {
  if constexpr (kKind == KeyKind::kNumber32) {
    field = read.number;
  } else if constexpr (kKind == KeyKind::kNumber16) {
    field = static_cast<uint16_t>(read.number);
  } else if constexpr (kKind == KeyKind::kFlag) {
    field = read.number == 1 ? 1 : 0;
  } else {
    // The default came back: the key is absent, and the field keeps its text exactly.
    if (read.text[0] != kAbsentText[0] || read.text[1] != '\0')
      CopyText(field, read.text);
  }
}

// What the reads give when every key is absent.
void AnswerAbsent(ProfileRead* reads, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (reads[i].value == ProfileValue::kInteger)
      reads[i].number = reads[i].fallback;
    else
      CopyText(reads[i].text, reads[i].capacity, reads[i].fallbackText);
  }
}

}  // namespace

bool CanNameFile(const char* path) {
  if (path == nullptr)
    return false;
  uint32_t length = 0;
  while (length < platform::kPathCapacity && path[length] != '\0')
    ++length;
  return length > 0 && length < platform::kPathCapacity;
}

void Load(const Fields& fields, const char* path, platform::ProfileReader readProfile) {
  ProfileRead reads[kKeyCount];
  char texts[kTextKeys][kTextCapacity];
  size_t text = 0;
  ForEachField(fields, [&](size_t index, const auto& field, auto kind) {
    char* buffer = nullptr;
    if constexpr (decltype(kind)::value == KeyKind::kText)
      buffer = texts[text++];
    reads[index] = Ask<decltype(kind)::value>(kKeys[index], field, buffer);
  });

  if (CanNameFile(path))
    readProfile(path, reads, kKeyCount);
  else
    AnswerAbsent(reads, kKeyCount);

  ForEachField(fields, [&](size_t index, auto& field, auto kind) {
    Store<decltype(kind)::value>(reads[index], field);
  });
}

}  // namespace vz::settings
