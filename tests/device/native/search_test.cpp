// Where the staged driver looks for korvudll.so: beside itself and nowhere else. A card in the
// current folder, on the library path, or beside the host program is never loaded, and a driver
// loaded by a relative name still finds the card beside itself, whatever the current folder is
// when Open runs.
//
// The test program runs with LD_LIBRARY_PATH naming a folder that holds a card, and has a card
// beside itself (both placed by the build), so that a bare-name load, or a look beside the host
// program, would find one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/link_host.h"
#include "native/native_host.h"

namespace devicelink {
namespace {

namespace fs = std::filesystem;

// Changes the current folder for one scope.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(saved_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path saved_;
};

std::string HostProgramFolder() {
  return fs::canonical("/proc/self/exe").parent_path().string();
}

// The traps are live: each of these places would give a card to a load that looked there.
TEST(Search, TheTrapsHoldLoadableCards) {
  CardFiles card;
  void* bare = dlopen("korvudll.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(bare, nullptr) << "LD_LIBRARY_PATH holds no card: " << dlerror();
  dlclose(bare);
  const std::string beside = HostProgramFolder() + "/korvudll.so";
  void* host = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(host, nullptr) << "no card beside the host program: " << dlerror();
  dlclose(host);
  EXPECT_EQ(card.Take(), (Lines{"load", "unload", "load", "unload"}));
}

TEST(Search, ACardOnlyOnTheLibraryPathOrBesideTheHostIsNotLoaded) {
  CardFiles card;
  Driver driver("nocard");
  ASSERT_TRUE(driver.loaded());
  EXPECT_EQ(driver.Open(), 122);
  EXPECT_EQ(card.Take(), Lines{});
}

TEST(Search, ACardOnlyInTheCurrentFolderIsNotLoaded) {
  CardFiles card;
  fs::copy_file(CardPath("cdecl"), card.dir() + "/korvudll.so");
  InFolder here(card.dir());
  Driver driver("nocard");
  ASSERT_TRUE(driver.loaded());
  EXPECT_EQ(driver.Open(), 122);
  EXPECT_EQ(card.Take(), Lines{});
}

TEST(Search, TheCardBesideTheDriverIsTheOneLoaded) {
  CardFiles card;
  Driver driver("cdecl");
  ASSERT_TRUE(driver.loaded());
  ASSERT_EQ(driver.Open(), 0);
  EXPECT_TRUE(IsCardLoaded("cdecl"));
  EXPECT_FALSE(IsLoaded(HostProgramFolder() + "/korvudll.so"));
}

// A host may load the driver by a relative name; the folder is the driver's even after the
// current folder has changed.
TEST(Search, ADriverLoadedByARelativeNameLooksBesideItself) {
  struct Row {
    const char* variant;
    int32_t status;
  };
  const Row rows[] = {{"cdecl", 0}, {"nocard", 122}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].variant);
    CardFiles card;
    std::unique_ptr<Driver> driver;
    {
      InFolder stages(VZ_DEVICE_STAGE_ROOT);
      driver = std::make_unique<Driver>(
          Driver::AtPath{std::string("./device_") + rows[i].variant + "/vazaver.so"});
    }
    ASSERT_TRUE(driver->loaded());
    InFolder elsewhere(card.dir());
    EXPECT_EQ(driver->Open(), rows[i].status);
    EXPECT_FALSE(IsLoaded(HostProgramFolder() + "/korvudll.so")) << "the host's card was used";
    if (rows[i].status == 0) {
      EXPECT_EQ(card.Take(), devicecases::FirstOpenCalls());
      EXPECT_TRUE(IsCardLoaded(rows[i].variant));
    } else {
      EXPECT_EQ(card.Take(), Lines{});
    }
    driver.reset();
  }
}

}  // namespace
}  // namespace devicelink
