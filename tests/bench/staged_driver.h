// The driver as the screen reader holds it: vazaver.so loaded from a folder that also holds a card
// library, the object obtained through GetTTSInterface, and every operation called by its slot.
// Also the card library of that folder loaded on its own, for the floor.
#pragma once

#include <string>

#include "hostview/host_slots.h"

namespace vz::bench {

class StagedDriver {
 public:
  // Loads <folder>/vazaver.so; aborts with a message when it cannot.
  explicit StagedDriver(const std::string& folder);
  ~StagedDriver();
  StagedDriver(const StagedDriver&) = delete;
  StagedDriver& operator=(const StagedDriver&) = delete;

  hostview::Object* object() const { return object_; }

  template <typename Fn, typename... Args>
  auto Call(hostview::Slot slot, Args... args) const {
    return hostview::Call<Fn>(object_, slot, args...);
  }

  // Open with the arguments a host passes (all ignored by the driver); aborts unless it succeeds.
  void Open() const;
  void Close() const;

 private:
  void* module_ = nullptr;
  hostview::Object* object_ = nullptr;
};

// The card library <folder>/korvudll.so, loaded by this program itself.
class StagedCard {
 public:
  explicit StagedCard(const std::string& folder);
  ~StagedCard();
  StagedCard(const StagedCard&) = delete;
  StagedCard& operator=(const StagedCard&) = delete;

  // The entry point's address; aborts when the library lacks it.
  void* Entry(const char* name) const;

 private:
  void* library_ = nullptr;
};

}  // namespace vz::bench
