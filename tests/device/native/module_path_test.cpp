// The module's full file name, recorded in the driver object at load: whole up to the 198
// characters the load hook asks for, cut to those 198 and terminated beyond, never a byte past
// the hook's buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/link_host.h"
#include "driver/tts_driver.h"
#include "native/native_host.h"

namespace devicelink {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKept = 198;

// The driver's full path in a scratch folder, padded to the row's length.
TEST(ModulePath, HoldsTheModulesNameWholeUpTo198CharactersAndCutBeyond) {
  const size_t lengths[] = {kKept - 1, kKept, kKept + 1, kKept + 2, 250};
  CardFiles scratch;
  for (const size_t length : lengths) {
    SCOPED_TRACE("a driver path of " + std::to_string(length) + " characters");
    const std::string base = scratch.dir() + "/p" + std::to_string(length);
    const std::string file = "/vazaver.so";
    ASSERT_LT(base.size() + 2 + file.size(), length) << "the scratch folder is too deep";
    const std::string folder =
        base + "/" + std::string(length - file.size() - base.size() - 1, 'p');
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string path = folder + file;
    ASSERT_EQ(path.size(), length);
    fs::copy_file(DriverPath("nocard"), path);

    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using GetInterface = int32_t (*)(vz::TTSDriver**);
    auto get = reinterpret_cast<GetInterface>(dlsym(module, "GetTTSInterface"));
    vz::TTSDriver* driver = nullptr;
    ASSERT_TRUE(get != nullptr && get(&driver) == 0 && driver != nullptr);
    const char* recorded = driver->ModulePath;
    EXPECT_EQ(std::string(recorded, strnlen(recorded, sizeof driver->ModulePath)),
              path.substr(0, kKept));
    EXPECT_EQ(dlclose(module), 0);
  }
}

}  // namespace
}  // namespace devicelink
