/*
 * Plays the card library and the system calls that load it, and logs each call in the order made.
 * The driver is given kCalls; its FindEntry hands out the addresses of the entry functions here,
 * and through those the driver reaches the card. They are plain functions with no object argument,
 * so they find their fake through the static current, which the constructor sets and the
 * destructor clears. Answers come from the fake's fields or, when one is set, from the card behind
 * it.
 */
#include "fake_card.h"

#include <cstdlib>
#include <ostream>

namespace vz::testing {

FakeCard* FakeCard::current = nullptr;

// FindEntry pairs this table with kEntries by index, so a name moved here without its address
// would give the driver the wrong function.
const char* const kEntryNames[7] = {
    "KORVU_WriteByte",      "KORVU_ReadByte",    "KORVU_WriteByteImmediate", "KORVU_ReadyCheck",
    "KORVU_CheckVxdStatus", "KORVU_PauseSpeech", "KORVU_ResumeSpeech"};

namespace {

FakeCard& Current() {
  if (FakeCard::current == nullptr)
    std::abort();  // a call reached the fake while none is current
  return *FakeCard::current;
}

void Log(CardCall call) {
  Current().calls.push_back(call);
}

// --- the card library's entry points

int32_t WriteByte(int32_t byte) {
  Log(fake::WriteByte(byte));
  if (Current().behind != nullptr)
    Current().behind->WriteByte(byte);
  return 0;
}
int32_t ReadByte() {
  FakeCard& card = Current();
  // The log entry holds the result, so the call is logged only once the answer is known. With no
  // card behind, a script of just 12 gives 12, then 255 on each later read.
  int32_t result = 255;
  if (card.behind != nullptr)
    result = card.behind->ReadByte();
  else if (card.scriptPosition < card.script.size())
    result = card.script[card.scriptPosition++];
  Log(fake::ReadByte(result));
  return result;
}
int32_t WriteByteImmediate(int32_t byte) {
  Log(fake::WriteByteImmediate(byte));
  if (Current().behind != nullptr)
    Current().behind->WriteByteImmediate(byte);
  return 0;
}
int32_t ReadyCheck() {
  // Answers 1 even with a card behind the fake, as CardBehind has no ready check to ask.
  Log({CardOp::kReadyCheck});
  return 1;
}
int32_t CheckVxdStatus() {
  FakeCard& card = Current();
  const int32_t result = card.behind != nullptr ? card.behind->CheckVxdStatus() : card.status;
  Log(fake::CheckVxdStatus(result));
  return result;
}
int32_t PauseSpeech() {
  Log(fake::PauseSpeech());
  if (Current().behind != nullptr)
    Current().behind->PauseSpeech();
  return 0;
}
int32_t ResumeSpeech() {
  Log(fake::ResumeSpeech());
  if (Current().behind != nullptr)
    Current().behind->ResumeSpeech();
  return 0;
}

// A template because the entry functions differ in signature. The address loses that type and has
// to be cast back to it before a call.
template <typename Fn>
platform::EntryAddress Entry(Fn fn) {
  return reinterpret_cast<platform::EntryAddress>(fn);
}

// In the order of kEntryNames.
const platform::EntryAddress kEntries[7] = {
    Entry(&WriteByte),      Entry(&ReadByte),    Entry(&WriteByteImmediate), Entry(&ReadyCheck),
    Entry(&CheckVxdStatus), Entry(&PauseSpeech), Entry(&ResumeSpeech)};

// --- the system's calls

// Load n's handle is the address n: never followed, only compared and handed back.
platform::LibraryHandle HandleOf(int32_t load) {
  return reinterpret_cast<platform::LibraryHandle>(static_cast<uintptr_t>(load));
}
int32_t LoadOf(platform::LibraryHandle library) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(library));
}

platform::LibraryHandle LoadCardLibrary() {
  FakeCard& card = Current();
  // A failed load leaves the count alone: fail, then succeed, and the success is load 1. Counting
  // from 1 also keeps a good handle apart from the null of a failure.
  if (card.loadFails) {
    Log(fake::LoadFailed());
    return nullptr;
  }
  ++card.loads;
  Log(fake::LoadCardLibrary(card.loads));
  return HandleOf(card.loads);
}

platform::EntryAddress FindEntry(platform::LibraryHandle library, const char* name) {
  FakeCard& card = Current();
  // Logged before the search, so a lookup that ends in null shows too. The entry keeps a view of
  // name, not a copy, so the text must outlive the log.
  Log(fake::FindEntry(LoadOf(library), name));
  if (card.missingEntry == name)
    return nullptr;
  for (size_t i = 0; i < std::size(kEntryNames); ++i) {
    if (std::string_view(kEntryNames[i]) == name)
      return kEntries[i];
  }
  return nullptr;
}

void ReleaseLibrary(platform::LibraryHandle library) {
  // The count of loads is not taken back, so a load after this one gets a new number and the log
  // tells the two apart.
  Log(fake::ReleaseLibrary(LoadOf(library)));
}

void ModuleFileName(void* moduleHandle, char* buffer, uint32_t capacity) {
  Log({CardOp::kModuleFileName});
  platform::kSystemCalls.ModuleFileName(moduleHandle, buffer, capacity);
}

void ReadProfile(const char* path, platform::ProfileRead* reads, uint32_t count) {
  Log({CardOp::kReadProfile, static_cast<int32_t>(count)});
  platform::kSystemCalls.ReadProfile(path, reads, count);
}

const char* NameOf(CardOp op) {
  switch (op) {
    case CardOp::kWriteByte:
      return "WriteByte";
    case CardOp::kReadByte:
      return "ReadByte";
    case CardOp::kWriteByteImmediate:
      return "WriteByteImmediate";
    case CardOp::kReadyCheck:
      return "ReadyCheck";
    case CardOp::kCheckVxdStatus:
      return "CheckVxdStatus";
    case CardOp::kPauseSpeech:
      return "PauseSpeech";
    case CardOp::kResumeSpeech:
      return "ResumeSpeech";
    case CardOp::kLoadCardLibrary:
      return "LoadCardLibrary";
    case CardOp::kFindEntry:
      return "FindEntry";
    case CardOp::kReleaseLibrary:
      return "ReleaseLibrary";
    case CardOp::kModuleFileName:
      return "ModuleFileName";
    case CardOp::kReadProfile:
      return "ReadProfile";
  }
  return "(no such call)";
}

}  // namespace

const platform::OsCalls FakeCard::kCalls = {
    .LoadCardLibrary = &LoadCardLibrary,
    .FindEntry = &FindEntry,
    .ReleaseLibrary = &ReleaseLibrary,
    .ModuleFileName = &ModuleFileName,
    .ReadProfile = &ReadProfile,
};

std::string Describe(const CardCall& call) {
  const std::string name = NameOf(call.op);
  const std::string value = std::to_string(call.value);
  switch (call.op) {
    case CardOp::kWriteByte:
    case CardOp::kWriteByteImmediate: {
      std::string shown = value;
      // Only printable ASCII shows its character: 13 stays a bare 13. The test is on the full
      // integer, because 321 cast to char would pass for 'A'.
      if (call.value >= 0x20 && call.value < 0x7F)
        shown += std::string(" '") + static_cast<char>(call.value) + "'";
      return name + "(" + shown + ")";
    }
    case CardOp::kReadByte:
    case CardOp::kCheckVxdStatus:
      return name + "() -> " + value;
    case CardOp::kLoadCardLibrary:
      return name + "() -> " + (call.value == 0 ? "null" : "load " + value);
    case CardOp::kFindEntry:
      return name + "(load " + value + ", \"" + std::string(call.name) + "\")";
    case CardOp::kReleaseLibrary:
      return name + "(load " + value + ")";
    case CardOp::kReadProfile:
      return name + "(" + value + " reads)";
    default:
      // No argument, and a result that never changes. A value where none belongs shows too.
      return name + "()" + (call.value != 0 ? " with value " + value : "");
  }
}

void PrintTo(const CardCall& call, std::ostream* out) {
  *out << Describe(call);
}

FakeCard::FakeCard() {
  if (current != nullptr)
    std::abort();  // the entry points know one fake, the current one
  current = this;
}

FakeCard::FakeCard(KorvuDriver& driver) : FakeCard() {
  driver_ = &driver;
  driver.Os = &kCalls;
}

FakeCard::~FakeCard() {
  if (driver_ != nullptr) {
    // The fake's handles are bare numbers, so the connection is dropped before the driver gets the
    // platform's calls, which must not be handed one. The driver has to outlive the fake, as this
    // writes to it.
    driver_->Connection = {};
    driver_->Os = &platform::kSystemCalls;
  }
  current = nullptr;
}

int32_t FakeCard::Open() {
  if (driver_ == nullptr)
    std::abort();  // a fake made without a driver has none to open
  const int32_t result = driver_->Open(0, 0, 0, 0);
  // Only the log is emptied: script answers read during Open stay used up, and its loads stay
  // counted.
  calls.clear();
  return result;
}

}  // namespace vz::testing
