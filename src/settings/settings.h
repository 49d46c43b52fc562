// Reading the default voice parameters and the tuning values from the host's settings file: a free
// function over the fields that receive the keys, and the profile reader it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/platform.h"
#include "settings/settings_keys.h"

namespace vz::settings {

// The type of the field that receives a key of each kind.
template <KeyKind>
struct FieldOf;
template <>
struct FieldOf<KeyKind::kNumber32> {
  using Type = uint32_t;
};
template <>
struct FieldOf<KeyKind::kNumber16> {
  using Type = uint16_t;
};
template <>
struct FieldOf<KeyKind::kText> {
  using Type = char[kTextCapacity];
};
template <>
struct FieldOf<KeyKind::kFlag> {
  using Type = int32_t;
};

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the expansions of the key list (settings_keys.h)

// The fields that receive the keys: one pointer a key, named after it.
struct Fields {
#define VZ_SETTINGS_FIELD(section, name, kind) FieldOf<KeyKind::kind>::Type* name;
  VZ_SETTINGS_KEYS(VZ_SETTINGS_FIELD)
#undef VZ_SETTINGS_FIELD
};

// The fields of an object that has a member of each key's name, of the key's type.
template <typename Object>
Fields FieldsOf(Object& object) {
#define VZ_SETTINGS_ADDRESS(section, name, kind) &object.name,
  return Fields{VZ_SETTINGS_KEYS(VZ_SETTINGS_ADDRESS)};
#undef VZ_SETTINGS_ADDRESS
}

// Calls visit(index, field, kind) for each key in the table's order: its index in kKeys, its field
// and its kind as a std::integral_constant, so that the visit can tell the kinds apart at compile
// time.
template <typename Visit>
void ForEachField(const Fields& fields, Visit visit) {
  size_t index = 0;
#define VZ_SETTINGS_VISIT(section, name, kind) \
  visit(index++, *fields.name, std::integral_constant<KeyKind, KeyKind::kind>{});
  VZ_SETTINGS_KEYS(VZ_SETTINGS_VISIT)
#undef VZ_SETTINGS_VISIT
}

// NOLINTEND(cppcoreguidelines-macro-usage)

// Whether a path can name a file: not null, not empty, and shorter than the system's file calls
// take (platform::kPathCapacity less the closing NUL).
bool CanNameFile(const char* path);

// Reads the seventeen keys from the file at path into their fields, all in one call of
// readProfile. A key that is absent leaves its field as it was (a number's value is the default of
// the read, a text is kept byte for byte), except UseInternalVoices, which is 1 only when the file
// says exactly 1. A path that cannot name a file makes every key absent, and readProfile is not
// called. Nothing is checked against the parameter bounds; the builders clamp what they are given.
void Load(const Fields& fields, const char* path, platform::ProfileReader readProfile);

}  // namespace vz::settings
