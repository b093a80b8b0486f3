// Where the driver takes the module behind "mem:" paths from: its own
// directory, and nowhere else. A copy of the driver in a folder of its own is
// run by the zemtiff host as a process of its own, with a library of the
// module's name planted on the library search path and in the current
// directory; that library marks the file $ZEM_PLANTED_MARKER when it is
// loaded. The current directory holds a local file named "mem:doc.tif".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/param_names.h"
#include "oracle/oracle.h"
#include "tool/run_tool.h"

namespace {

namespace fs = std::filesystem;

enum class Beside { Nothing, PlantedLibrary, MemoryModule };

struct Placement {
  const char *name;
  Beside beside;  // what lies next to the driver's copy
  bool planted;   // whether the planted library must have been loaded
  int exitCode;   // of "zemtiff pages mem:doc.tif"
  const char *out;
};

const Placement kPlacements[] = {
    // Nothing beside the driver: the path names the local file.
    {"no_module_beside_the_driver", Beside::Nothing, false, 0, "1\n"},
    // The same library beside the driver is loaded; it has no table, so the
    // path is still the local file.
    {"planted_library_beside_the_driver", Beside::PlantedLibrary, true, 0, "1\n"},
    // The memory module serves the path and holds no such document.
    {"memory_module_beside_the_driver", Beside::MemoryModule, false, 1, ""},
};

class ModulePlacement : public ::testing::TestWithParam<Placement> {
 protected:
  void SetUp() override {
    const char *driver = std::getenv("ZEM_DRIVER_LIB");
    ASSERT_NE(driver, nullptr) << "ZEM_DRIVER_LIB is not set";
    scratch_ = fs::temp_directory_path() /
               ("zem-memio-placement-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    for (const char *folder : {"driver", "search", "work"}) fs::create_directories(scratch_ / folder);
    driver_ = scratch_ / "driver" / "libzemiftif.so";
    fs::copy_file(driver, driver_);
    const fs::path planted = fs::path(ZEM_TEST_RAMN_DIR) / "planted" / "libzemramn.so";
    fs::copy_file(planted, scratch_ / "search" / "libzemramn.so");
    fs::copy_file(planted, scratch_ / "work" / "libzemramn.so");
    if (GetParam().beside == Beside::PlantedLibrary) fs::copy_file(planted, scratch_ / "driver" / "libzemramn.so");
    if (GetParam().beside == Beside::MemoryModule) {
      fs::copy_file(fs::path(ZEM_BUILD_DIR) / "libzemramn.so", scratch_ / "driver" / "libzemramn.so");
    }
    std::vector<uint8_t> strip(32, 0x5A);
    ASSERT_TRUE(oracle::WriteLibtiffDocument((scratch_ / "work" / "mem:doc.tif").string(),
                                             {oracle::LibtiffPage{16, 2, {strip}, "local"}}, false));
  }

  void TearDown() override { fs::remove_all(scratch_); }

  fs::path scratch_, driver_;
};

TEST_P(ModulePlacement, OnlyTheDriversDirectoryIsLookedAt) {
  const fs::path marker = scratch_ / "planted-was-loaded";
  const tooltest::ToolRun run =
      tooltest::Run("env",
                    {"-C", (scratch_ / "work").string(), "LD_LIBRARY_PATH=" + (scratch_ / "search").string() + ":.",
                     "ZEM_PLANTED_MARKER=" + marker.string(), tooltest::BuiltProgram("zemtiff"), "--driver",
                     driver_.string(), "pages", "mem:doc.tif"},
                    scratch_);
  EXPECT_EQ(fs::exists(marker), GetParam().planted);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
  EXPECT_EQ(run.out, GetParam().out) << run.err;
  if (GetParam().exitCode != 0) {
    EXPECT_NE(run.err.find("-4515"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, ModulePlacement, ::testing::ValuesIn(kPlacements), fixtures::ParamName());

}  // namespace
