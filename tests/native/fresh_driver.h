// A fresh driver object, as the module would have it after load.
//
// The module's object lives in zero-initialised static storage, and its constructor sets only a few
// fields; this object is built the same way in zeroed storage. All of the driver's state is in the
// object, so nothing else needs resetting. Plain C++, for the unit tests and the fuzzers.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "driver/korvu_driver.h"

namespace vz::testing {

class FreshDriver {
 public:
  FreshDriver() {
    std::memset(storage_, 0, sizeof storage_);
    driver_ = new (storage_) KorvuDriver;
  }
  ~FreshDriver() { driver_->~KorvuDriver(); }
  FreshDriver(const FreshDriver&) = delete;
  FreshDriver& operator=(const FreshDriver&) = delete;

  KorvuDriver& operator*() { return *driver_; }
  KorvuDriver* operator->() { return driver_; }
  // The object's bytes, for before-and-after comparisons.
  const unsigned char* bytes() const { return storage_; }
  static constexpr size_t size() { return sizeof(KorvuDriver); }

 private:
  alignas(KorvuDriver) unsigned char storage_[sizeof(KorvuDriver)];
  KorvuDriver* driver_;
};

}  // namespace vz::testing
