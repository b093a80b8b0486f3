// Finding and loading modules by their suite names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/modules.h"
#include "zemtiffn.h"

namespace {

class Modules : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::hide_module_for_tests("");
    platform::set_suite_directory_for_tests("");
  }
};

// The tag engine is linked into this program, so it is loaded under every
// spelling of its suite name.
TEST_F(Modules, FindsALoadedSuiteModuleByItsWindowsName) {
  for (const char *name : {"ZEMTIFFN.DLL", "zemtiffn", "ZemTiffN.dll", "libzemtiffn.so"}) {
    SCOPED_TRACE(name);
    platform::Module *m = platform::module_find_loaded(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(platform::module_entry(m, "ZemtTagListNew"), reinterpret_cast<void *>(&ZemtTagListNew));
    EXPECT_EQ(platform::module_entry(m, "NoSuchEntry"), nullptr);
    std::string path = platform::module_file_path(m);
    EXPECT_NE(path.find("libzemtiffn.so"), std::string::npos) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    platform::module_free(m);
  }
}

TEST_F(Modules, LoadOfALoadedModuleGivesThatModule) {
  platform::Module *m = platform::module_load("ZEMTIFFN.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(platform::module_entry(m, "ZemtTagNew"), reinterpret_cast<void *>(&ZemtTagNew));
  platform::module_free(m);
}

TEST_F(Modules, UnknownAndHiddenModulesAreAbsent) {
  EXPECT_EQ(platform::module_find_loaded("NOSUCHMODULE.DLL"), nullptr);
  EXPECT_EQ(platform::module_load("zemnothere"), nullptr);

  platform::hide_module_for_tests("zemtiffn.DLL");
  EXPECT_EQ(platform::module_find_loaded("ZEMTIFFN.DLL"), nullptr);
  EXPECT_EQ(platform::module_load("ZEMTIFFN.DLL"), nullptr);

  platform::hide_module_for_tests("");
  platform::Module *m = platform::module_find_loaded("ZEMTIFFN.DLL");
  EXPECT_NE(m, nullptr);
  platform::module_free(m);
}

// The suite's modules are taken from the driver's own directory (here the
// directory of this program), never from a search path: the memory module
// built next door in the build tree must not be picked up.
TEST_F(Modules, SuiteModulesComeOnlyFromTheDriversDirectory) {
  std::filesystem::path elsewhere = std::filesystem::path(ZEM_BUILD_DIR) / "libzemramn.so";
  if (!std::filesystem::exists(elsewhere)) GTEST_SKIP() << "no " << elsewhere << " to be tempted by";
  EXPECT_EQ(platform::module_find_loaded("zemramn"), nullptr);
  EXPECT_EQ(platform::module_load("zemramn"), nullptr);
}

// A suite module is opened by the full path of its file in the driver's
// directory (here a folder the seam names), whatever the current directory.
TEST_F(Modules, ASuiteModuleIsTheFileInTheDriversDirectory) {
  const std::filesystem::path folder = std::filesystem::path(ZEM_TEST_RAMN_DIR) / "none";
  platform::set_suite_directory_for_tests(folder.string());
  const uint64_t loadsBefore = platform::module_loads_for_tests();
  for (const char *name : {"zemramn", "ZEMRAMN.DLL"}) {
    SCOPED_TRACE(name);
    platform::Module *m = platform::module_load(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(platform::module_file_path(m), std::filesystem::canonical(folder / "libzemramn.so").string());
    platform::module_free(m);
  }
  EXPECT_EQ(platform::module_loads_for_tests() - loadsBefore, 2u);
}

TEST_F(Modules, ASuiteModuleInTheCurrentDirectoryIsNotLoaded) {
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("zem-modules-empty-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  platform::set_suite_directory_for_tests(empty.string());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(ZEM_TEST_RAMN_DIR) / "none");
  EXPECT_EQ(platform::module_load("zemramn"), nullptr);
  EXPECT_EQ(platform::module_load("libzemramn.so"), nullptr);
  EXPECT_EQ(platform::module_find_loaded("zemramn"), nullptr);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(empty);
}

}  // namespace
