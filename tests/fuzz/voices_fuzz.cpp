// Fuzz target: voice names. Arbitrary names go to VoiceCommand, GetVoiceSpeed, GetVoiceVolume and
// GetVoicePitch, over a registry that the fuzzer may also fill, and every answer is compared with a
// plain model of the matching rule.
//
// Input: a flags byte (bit 0: the eight built-in voices are loaded first; bit 1: slot edits
// follow), then, with bit 1, a count byte and that many slot edits (slot, InUse, name of up to 255
// bytes, command of up to 127, speed, volume, pitch); the rest are the asked names, split at NUL
// bytes, so names of any length and any bytes but NUL, the empty name included.
//
// The model: the first slot in use (InUse nonzero) whose name is at least as long as the asked name
// and equals it over the asked name's length, where A-Z equal a-z and every other byte must be the
// same. Properties: each lookup gives that slot's value (VoiceCommand: its command copied into
// ResultText, whose address it returns) or the not-found answer (-1, 16-bit -1, the empty text);
// the registry is never changed by a lookup; ListVoices lists exactly the slots in use, in order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace vz::fuzz {
namespace {

constexpr size_t kNameBytes = sizeof(VoiceEntry::Name);
constexpr size_t kCommandBytes = sizeof(VoiceEntry::Command);

// Only the 26 ASCII capitals have a lower-case form here.
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// The slot the rule picks, or -1.
int ModelFind(const KorvuDriver& d, const std::string& asked) {
  for (size_t i = 0; i < kVoiceSlots; ++i) {
    const VoiceEntry& slot = d.Voices[i];
    if (slot.InUse == 0)
      continue;
    const std::string name(slot.Name, strnlen(slot.Name, kNameBytes));
    if (name.size() < asked.size())
      continue;
    bool same = true;
    for (size_t j = 0; j < asked.size() && same; ++j) {
      same =
          Lower(static_cast<unsigned char>(name[j])) == Lower(static_cast<unsigned char>(asked[j]));
    }
    if (same)
      return static_cast<int>(i);
  }
  return -1;
}

// A slot edit: the fuzzer writes every field the lookups read.
void EditSlot(KorvuDriver& d, Input& in) {
  VoiceEntry& slot = d.Voices[in.Byte() % kVoiceSlots];
  static const int32_t kInUse[] = {0, 1, -1, 2, INT32_MIN, 0x100};
  slot.InUse = kInUse[in.Byte() % std::size(kInUse)];
  std::memset(slot.Name, 0, sizeof slot.Name);
  const std::string name = in.Bytes(in.Byte());  // up to 255
  for (size_t i = 0; i < name.size(); ++i)
    slot.Name[i] = name[i] != '\0' ? name[i] : 'a';
  std::memset(slot.Command, 0, sizeof slot.Command);
  const std::string command = in.Bytes(in.Byte() % kCommandBytes);  // up to 127
  for (size_t i = 0; i < command.size(); ++i)
    slot.Command[i] = command[i] != '\0' ? command[i] : '\x01';
  slot.Speed = static_cast<int32_t>(in.U32());
  slot.Volume = static_cast<int32_t>(in.U32());
  slot.Pitch = static_cast<int16_t>(in.U16());
}

void CheckListing(KorvuDriver& d) {
  const char* names[kVoiceSlots];
  for (const char*& n : names)
    n = nullptr;
  uint16_t count = 0xDEAD;
  FUZZ_CHECK(d.ListVoices(names, 0, &count) == 0, "ListVoices did not return 0");
  size_t expected = 0;
  for (size_t i = 0; i < kVoiceSlots; ++i) {
    if (d.Voices[i].InUse == 0)
      continue;
    FUZZ_CHECK(expected < count && names[expected] == d.Voices[i].Name,
               "ListVoices entry %zu is not the name of slot %zu", expected, i);
    ++expected;
  }
  FUZZ_CHECK(count == expected, "ListVoices gave %u names for %zu slots in use",
             static_cast<unsigned>(count), expected);
}

void CheckName(KorvuDriver& d, const std::string& asked) {
  const int slot = ModelFind(d, asked);
  const VoiceEntry* voice = slot >= 0 ? &d.Voices[slot] : nullptr;
  const std::string quoted = Quoted(asked);

  std::memset(d.ResultText, 0xCC, sizeof d.ResultText);
  const char* command = d.VoiceCommand(asked.c_str());
  FUZZ_CHECK(command == d.ResultText, "VoiceCommand(%s) did not return ResultText", quoted.c_str());
  FUZZ_CHECK(Terminated(d.ResultText, sizeof d.ResultText),
             "VoiceCommand(%s) left ResultText without a NUL", quoted.c_str());
  const std::string wanted = voice != nullptr ? voice->Command : "";
  FUZZ_CHECK(wanted == command, "VoiceCommand(%s) gave %s, the model slot %d says %s",
             quoted.c_str(), Quoted(command).c_str(), slot, Quoted(wanted).c_str());

  const int32_t speed = d.GetVoiceSpeed(asked.c_str());
  FUZZ_CHECK(speed == (voice != nullptr ? voice->Speed : -1),
             "GetVoiceSpeed(%s) gave %d, model slot %d", quoted.c_str(), static_cast<int>(speed),
             slot);
  const int32_t volume = d.GetVoiceVolume(asked.c_str());
  FUZZ_CHECK(volume == (voice != nullptr ? voice->Volume : -1),
             "GetVoiceVolume(%s) gave %d, model slot %d", quoted.c_str(), static_cast<int>(volume),
             slot);
  const int16_t pitch = d.GetVoicePitch(asked.c_str());
  FUZZ_CHECK(pitch == (voice != nullptr ? voice->Pitch : int16_t{-1}),
             "GetVoicePitch(%s) gave %d, model slot %d", quoted.c_str(), static_cast<int>(pitch),
             slot);
}

}  // namespace
}  // namespace vz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vz::fuzz;
  Input in(data, size);
  FreshDriver driver;
  const uint8_t flags = in.Byte();
  if (flags & 1)
    FUZZ_CHECK(driver->LoadInternalVoices() == 0, "LoadInternalVoices did not return 0");
  if (flags & 2) {
    const uint8_t edits = in.Byte() % 16;
    for (uint8_t i = 0; i < edits; ++i)
      EditSlot(*driver, in);
  }

  std::vector<unsigned char> registry(sizeof driver->Voices);
  std::memcpy(registry.data(), driver->Voices, registry.size());
  CheckListing(*driver);

  // At least one name, the empty one when nothing is left.
  do {
    CheckName(*driver, in.UntilNul());
  } while (!in.empty());

  FUZZ_CHECK(std::memcmp(registry.data(), driver->Voices, registry.size()) == 0,
             "a lookup changed the registry");
  CheckListing(*driver);
  return 0;
}
