// The staged driver finds its own folder by a name that cannot be misread: a driver loaded by a
// relative name from a folder whose name holds a line feed loads the card beside itself, and never
// the one in a folder literally named with the four characters "\012", which is how the kernel's
// list of mappings writes that line feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/link_host.h"
#include "native/native_host.h"

namespace devicelink {
namespace {

namespace fs = std::filesystem;

TEST(FolderName, ADriverInAFolderNamedWithALineFeedLoadsTheCardBesideIt) {
  CardFiles card;
  const fs::path real = fs::path(card.dir()) / "a\nb";
  const fs::path decoy = fs::path(card.dir()) / "a\\012b";
  ASSERT_TRUE(fs::create_directory(real));
  ASSERT_TRUE(fs::create_directory(decoy));
  fs::copy_file(DriverPath("nocard"), real / "vazaver.so");
  fs::copy_file(CardPath("cdecl"), real / "korvudll.so");
  fs::copy_file(CardPath("no-KORVU_ReadyCheck"), decoy / "korvudll.so");

  // By a relative name the loader knows the driver only by that name; the current folder then
  // moves elsewhere before Open.
  const fs::path saved = fs::current_path();
  fs::current_path(card.dir());
  auto driver = std::make_unique<Driver>(Driver::AtPath{"./a\nb/vazaver.so"});
  fs::current_path("/");
  ASSERT_TRUE(driver->loaded());
  EXPECT_EQ(driver->Open(), 0);
  EXPECT_TRUE(IsLoaded((real / "korvudll.so").string()));
  EXPECT_FALSE(IsLoaded((decoy / "korvudll.so").string()));
  EXPECT_EQ(card.Take(), devicecases::FirstOpenCalls());
  driver.reset();
  fs::current_path(saved);
}

}  // namespace
}  // namespace devicelink
