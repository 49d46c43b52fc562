// One fake of the card maker's library and of the system calls that reach it, for the native tests
// and the fuzz targets.
//
// The fake's OS-calls table loads the "library" (the fake itself), looks up its seven entry points
// by name and releases a load; the module's file name and the profile read are the platform's own.
// Every call the driver makes, the system's and the card's, goes into one log in the order made, so
// a test compares the whole exchange: the load, the lookups, the status check, the initialisation
// bytes, the releases. A call prints as its name and argument, `WriteByte(65 'A')`,
// `ReadByte() -> 12`, `FindEntry(load 1, "KORVU_ReadByte")`.
//
// The fake's fields say what it answers: a load that fails, an entry point missing, the card's
// status, the reports ReadByte gives in turn. A card behind the fake (a model of the card) instead
// receives every entry point call and answers ReadByte and CheckVxdStatus itself.
//
// Plain C++ without GoogleTest, so that the fuzz targets link it too. One fake at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "driver/korvu_driver.h"
#include "platform/os_calls.h"

namespace vz::testing {

enum class CardOp : uint8_t {
  // The card library's entry points.
  kWriteByte,
  kReadByte,
  kWriteByteImmediate,
  kReadyCheck,
  kCheckVxdStatus,
  kPauseSpeech,
  kResumeSpeech,
  // The system's calls.
  kLoadCardLibrary,
  kFindEntry,
  kReleaseLibrary,
  kModuleFileName,
  kReadProfile,
};

// One call into the fake.
struct CardCall {
  CardOp op;
  // WriteByte, WriteByteImmediate: the argument. ReadByte, CheckVxdStatus: the result.
  // LoadCardLibrary: the load's number, from 1, or 0 when the load failed. FindEntry,
  // ReleaseLibrary: the number of the load handed in. ReadProfile: the number of reads. Else 0.
  int32_t value = 0;
  std::string_view name = {};  // FindEntry: the name looked up (the driver's names are literals)
  bool operator==(const CardCall&) const = default;
};

// The call as a line: its name, its argument and its result.
std::string Describe(const CardCall& call);
// For GoogleTest, which otherwise prints a call as its bytes.
void PrintTo(const CardCall& call, std::ostream* out);

// The calls, made as they appear in a log: fake::WriteByte(65), fake::LoadCardLibrary(1).
namespace fake {
inline CardCall WriteByte(int32_t byte) {
  return {CardOp::kWriteByte, byte};
}
inline CardCall ReadByte(int32_t result) {
  return {CardOp::kReadByte, result};
}
inline CardCall WriteByteImmediate(int32_t byte) {
  return {CardOp::kWriteByteImmediate, byte};
}
inline CardCall CheckVxdStatus(int32_t result) {
  return {CardOp::kCheckVxdStatus, result};
}
inline CardCall PauseSpeech() {
  return {CardOp::kPauseSpeech};
}
inline CardCall ResumeSpeech() {
  return {CardOp::kResumeSpeech};
}
inline CardCall LoadCardLibrary(int32_t load) {
  return {CardOp::kLoadCardLibrary, load};
}
inline CardCall LoadFailed() {
  return {CardOp::kLoadCardLibrary, 0};
}
inline CardCall FindEntry(int32_t load, std::string_view name) {
  return {CardOp::kFindEntry, load, name};
}
inline CardCall ReleaseLibrary(int32_t load) {
  return {CardOp::kReleaseLibrary, load};
}
}  // namespace fake

// The seven names the driver looks up, in its order.
extern const char* const kEntryNames[7];

// A card that stands behind the fake's entry points.
class CardBehind {
 public:
  virtual void WriteByte(int32_t byte) = 0;
  virtual int32_t ReadByte() = 0;
  virtual void WriteByteImmediate(int32_t byte) = 0;
  virtual int32_t CheckVxdStatus() = 0;
  virtual void PauseSpeech() = 0;
  virtual void ResumeSpeech() = 0;

 protected:
  ~CardBehind() = default;
};

// What a fake answers and what it logged; a new fake's is this as constructed.
struct FakeCardState {
  bool loadFails = false;
  std::string missingEntry;     // FindEntry gives null for this name
  int32_t status = 1;           // what CheckVxdStatus answers
  std::vector<int32_t> script;  // what ReadByte answers, in turn; 255 (nothing) when used up
  size_t scriptPosition = 0;
  CardBehind* behind = nullptr;  // when set, answers instead of status and script

  int32_t loads = 0;  // successful loads so far; load n has the handle n
  std::vector<CardCall> calls;
};

class FakeCard : public FakeCardState {
 public:
  // The fake alone: a test hands kCalls to a driver itself.
  FakeCard();
  // Hands the driver the fake's calls. At the end the driver's connection is forgotten, not
  // released, and the driver has the platform's calls again.
  explicit FakeCard(KorvuDriver& driver);
  ~FakeCard();
  FakeCard(const FakeCard&) = delete;
  FakeCard& operator=(const FakeCard&) = delete;

  // Every answer as a new fake's, the log empty and the loads counted from 1 again.
  void Reset() { static_cast<FakeCardState&>(*this) = FakeCardState{}; }

  // Opens the driver over the fake and clears the log, which then holds only what follows.
  // Returns Open's status.
  int32_t Open();

  // The platform's calls with LoadCardLibrary, FindEntry and ReleaseLibrary the fake's, and every
  // call logged by the fake that is current.
  static const platform::OsCalls kCalls;

  static FakeCard* current;

 private:
  KorvuDriver* driver_ = nullptr;
};

}  // namespace vz::testing
