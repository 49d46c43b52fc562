// A fresh driver object, as the module would have it after load.
//
// The module's object lives in zero-initialised static storage, and its constructor sets only a few
// fields; this object is built the same way in zeroed storage. The module-wide state of the
// connection and the index read-back is reset too. Plain C++, for the unit tests and the fuzzers.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "control/index_rebuild.h"
#include "device/device_library.h"
#include "host/korvu_driver.h"

namespace vz::testing {

class FreshDriver {
 public:
  FreshDriver() {
    std::memset(storage_, 0, sizeof storage_);
    std::memset(SharedText, 0, sizeof SharedText);
    control::TheIndexCounters = {};
    device::ForgetConnection();
    device::ProcessTerminating = false;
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
