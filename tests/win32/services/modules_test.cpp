// The modules service on Windows: suite modules come only from the driver's
// own directory, by their full path, whatever the current directory and
// PATH hold, and a load shows no dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/modules.h"
#include "scratch.h"

namespace {

using services::ScratchFolder;

constexpr const wchar_t *kMarker = L"ZEM_PLANTED_LOADED";
constexpr const wchar_t *kErrorModeMarker = L"ZEM_PLANTED_ERROR_MODE";

std::wstring environment(const wchar_t *name) {
  wchar_t value[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, DWORD(std::size(value)));
  return length == 0 || length >= std::size(value) ? std::wstring{} : std::wstring(value, length);
}

void plant(const std::filesystem::path &folder) {
  std::filesystem::copy_file(services::helper_directory() / "zemramn.dll", folder / "zemramn.dll");
}

std::filesystem::path as_path(const std::string &text) { return std::u8string(text.begin(), text.end()); }

// The current directory and PATH of the process, changed for as long as
// this lives.
class PlantedSurroundings {
 public:
  PlantedSurroundings(const std::filesystem::path &current, const std::filesystem::path &onPath)
      : previousDirectory_(std::filesystem::current_path()), previousPath_(environment(L"PATH")) {
    std::filesystem::current_path(current);
    SetEnvironmentVariableW(L"PATH", (onPath.wstring() + L";" + previousPath_).c_str());
  }
  ~PlantedSurroundings() {
    SetEnvironmentVariableW(L"PATH", previousPath_.c_str());
    std::filesystem::current_path(previousDirectory_);
  }
  PlantedSurroundings(const PlantedSurroundings &) = delete;
  PlantedSurroundings &operator=(const PlantedSurroundings &) = delete;

 private:
  std::filesystem::path previousDirectory_;
  std::wstring previousPath_;
};

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(kMarker, nullptr);
    SetEnvironmentVariableW(kErrorModeMarker, nullptr);
  }
  void TearDown() override {
    platform::hide_module_for_tests("");
    platform::set_suite_directory_for_tests("");
  }
};

// The tag engine is imported by this program, so it is loaded under every
// spelling of its suite name.
TEST_F(Modules, FindsALoadedSuiteModuleByItsWindowsName) {
  for (const char *name : {"ZEMTIFFN.DLL", "zemtiffn", "ZemTiffN.dll"}) {
    SCOPED_TRACE(name);
    platform::Module *m = platform::module_find_loaded(name);
    ASSERT_NE(m, nullptr);
    // Most of the engine's entries have numbers alone; this one has a name.
    void *named = platform::module_entry(m, "GetFormatNameProcExW");
    EXPECT_NE(named, nullptr);
    EXPECT_EQ(named,
              reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"zemtiffn.dll"), "GetFormatNameProcExW")));
    EXPECT_EQ(platform::module_entry(m, "NoSuchEntry"), nullptr);
    const std::filesystem::path path = as_path(platform::module_file_path(m));
    EXPECT_TRUE(std::filesystem::equivalent(path, services::program_directory() / "zemtiffn.dll")) << path;
    platform::module_free(m);
  }
  // The references the finds took are given back: the module stays loaded.
  EXPECT_NE(GetModuleHandleW(L"zemtiffn.dll"), nullptr);
}

TEST_F(Modules, HiddenAndUnknownModulesAreAbsent) {
  EXPECT_EQ(platform::module_find_loaded("NOSUCHMODULE.DLL"), nullptr);
  platform::hide_module_for_tests("zemtiffn.DLL");
  EXPECT_EQ(platform::module_find_loaded("ZEMTIFFN.DLL"), nullptr);
  EXPECT_EQ(platform::module_load("zemtiffn"), nullptr);
  platform::hide_module_for_tests("");
  platform::Module *m = platform::module_load("ZEMTIFFN.DLL");
  EXPECT_NE(m, nullptr);
  platform::module_free(m);
}

TEST_F(Modules, ProgramFilePathIsThisProgram) {
  const std::filesystem::path path = as_path(platform::program_file_path());
  EXPECT_TRUE(std::filesystem::equivalent(path, services::program_directory() / "test_win32_services.exe")) << path;
}

TEST_F(Modules, ASuiteModuleInTheCurrentDirectoryOrOnPathIsNeverLoaded) {
  ScratchFolder suite("modules-suite"), current("modules-current"), onPath("modules-path");
  plant(current.path());
  plant(onPath.path());
  platform::set_suite_directory_for_tests(suite.text());
  PlantedSurroundings planted(current.path(), onPath.path());
  const uint64_t loadsBefore = platform::module_loads_for_tests();
  for (const char *name : {"zemramn", "ZEMRAMN.DLL", "zemramn.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::module_load(name), nullptr);
    EXPECT_EQ(platform::module_find_loaded(name), nullptr);
  }
  EXPECT_EQ(platform::module_loads_for_tests() - loadsBefore, 3u);
  EXPECT_EQ(GetModuleHandleW(L"zemramn.dll"), nullptr);
  EXPECT_EQ(environment(kMarker), L"");
}

// The same module, in the directory the seam makes the driver's, is loaded
// by its full path, with dialogs silenced while it loads.
TEST_F(Modules, ASuiteModuleIsTheFileInTheDriversDirectory) {
  ScratchFolder suite("modules-beside"), current("modules-elsewhere");
  plant(suite.path());
  plant(current.path());
  platform::set_suite_directory_for_tests(suite.text());
  PlantedSurroundings planted(current.path(), current.path());
  const UINT modeBefore = GetThreadErrorMode();
  platform::Module *m = platform::module_load("zemramn");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetThreadErrorMode(), modeBefore);
  const std::filesystem::path expected = suite.path() / "zemramn.dll";
  EXPECT_TRUE(std::filesystem::equivalent(as_path(platform::module_file_path(m)), expected));
  EXPECT_TRUE(std::filesystem::equivalent(environment(kMarker), expected));
  const DWORD modeWhileLoading = std::stoul(environment(kErrorModeMarker), nullptr, 16);
  EXPECT_EQ(modeWhileLoading & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
            DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  using Mark = int (*)();
  auto mark = reinterpret_cast<Mark>(platform::module_entry(m, "zem_planted_mark"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark(), 42);
  // A second load finds the loaded module, by any spelling.
  platform::Module *again = platform::module_load("ZEMRAMN.DLL");
  EXPECT_EQ(again, m);
  platform::module_free(again);
  platform::module_free(m);
  EXPECT_EQ(GetModuleHandleW(L"zemramn.dll"), nullptr);
}

TEST_F(Modules, AMissingModuleIsNullAndTheErrorModeStays) {
  ScratchFolder suite("modules-missing");
  platform::set_suite_directory_for_tests(suite.text());
  const UINT modeBefore = GetThreadErrorMode();
  EXPECT_EQ(platform::module_load("zemnothere"), nullptr);
  EXPECT_EQ(platform::module_load("zemramn"), nullptr);
  EXPECT_EQ(platform::module_load_path((suite.path() / "absent.dll").string()), nullptr);
  EXPECT_EQ(platform::module_load(""), nullptr);
  EXPECT_EQ(GetThreadErrorMode(), modeBefore);
}

TEST_F(Modules, LoadPathTakesARelativePathFromTheCurrentDirectoryOnly) {
  ScratchFolder current("modules-relative"), onPath("modules-relative-path");
  plant(onPath.path());
  PlantedSurroundings planted(current.path(), onPath.path());
  // Only on PATH: a bare file name is not looked up there.
  EXPECT_EQ(platform::module_load_path("zemramn.dll"), nullptr);
  EXPECT_EQ(environment(kMarker), L"");
  plant(current.path());
  platform::Module *m = platform::module_load_path("zemramn.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(std::filesystem::equivalent(as_path(platform::module_file_path(m)), current.path() / "zemramn.dll"));
  platform::module_free(m);
}

}  // namespace
