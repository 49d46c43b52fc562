/*
 * Loads the driver module or the card library with dlopen and ends the process with status 2 when
 * a needed step fails, so callers get no error to handle. What a StagedDriver or StagedCard hands
 * out points into its library and must not be used after it is destroyed.
 */
#include "staged_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vz::bench {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}

void* Load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    Fail("cannot load " + path + ": " + dlerror());
  return handle;
}

}  // namespace

StagedDriver::StagedDriver(const std::string& folder) : module_(Load(folder + "/vazaver.so")) {
  auto getInterface =
      reinterpret_cast<hostview::GetTTSInterfaceFn>(dlsym(module_, "GetTTSInterface"));
  // object_ starts as null through its member initializer, so a call that reports 0 but sets no
  // object is caught too.
  if (getInterface == nullptr || getInterface(&object_) != 0 || object_ == nullptr)
    Fail("GetTTSInterface gave no driver object");
}

// Only unloads the module; a caller that opened the driver calls Close first.
StagedDriver::~StagedDriver() {
  dlclose(module_);
}

void StagedDriver::Open() const {
  if (Call<hostview::OpenFn>(hostview::kOpen, 0u, 0u, 0u, 0u) != 0)
    Fail("Open failed: is the card library beside vazaver.so?");
}

void StagedDriver::Close() const {
  Call<hostview::StatusFn>(hostview::kClose);
}

StagedCard::StagedCard(const std::string& folder) : library_(Load(folder + "/korvudll.so")) {}

StagedCard::~StagedCard() {
  dlclose(library_);
}

void* StagedCard::Entry(const char* name) const {
  void* entry = dlsym(library_, name);
  if (entry == nullptr)
    Fail(std::string("the card library lacks ") + name);
  return entry;
}

}  // namespace vz::bench
