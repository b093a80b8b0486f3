// Paths that a prefix hands to another module: which paths, which module,
// and what the default I/O functions forward to its table. Stand-in modules
// (tests/io/modules) record what reaches them; the folder a test points the
// driver's directory at decides which one the driver finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/param_names.h"
#include "io/file_functions.h"
#include "io/handle_table.h"
#include "io/io_file.h"
#include "io/modules/redirect_module.h"
#include "io/redirect.h"
#include "io_test_dir.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "zemiftif.h"

namespace {

namespace fs = std::filesystem;

std::string stand_in(const std::string &form) { return std::string(ZEM_TEST_RAMN_DIR) + "/" + form; }

// A scratch folder that is also the current directory, so that a "mem:" path
// the redirection passes over names a file there.
class Redirect : public iotest::IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    RedirectResetForTests();
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    IoTest::TearDown();
    RedirectResetForTests();
    platform::set_suite_directory_for_tests("");
  }

  // What the stand-in module loaded in the process has received so far.
  static RedirectModuleCalls *calls() {
    platform::Module *module = platform::module_find_loaded("zemramn");
    if (module == nullptr) return nullptr;
    auto record = reinterpret_cast<RedirectModuleRecordFn>(platform::module_entry(module, "RedirectModuleRecord"));
    platform::module_free(module);  // the driver holds the module; this look was only a look
    return record == nullptr ? nullptr : record();
  }

  fs::path previous_;
};

struct FindCase {
  const char *name;
  const char16_t *path;
  bool served;
};

const FindCase kFindCases[] = {
    {"prefix alone", u"mem:", true},
    {"prefix and name", u"mem:a.tif", true},
    {"prefix in capitals", u"MEM:a.tif", false},
    {"prefix in mixed case", u"Mem:a.tif", false},
    {"shorter than the prefix", u"me", false},
    {"empty", u"", false},
    {"prefix later in the path", u"/tmp/mem:a.tif", false},
    {"another separator", u"mem;a.tif", false},
    {"no path", nullptr, false},
};

class RedirectFindCase : public ::testing::TestWithParam<FindCase> {};

TEST_P(RedirectFindCase, ComparesThePrefixWithRegardToCase) {
  const RedirectEntry *entry = RedirectFind(GetParam().path);
  ASSERT_EQ(entry != nullptr, GetParam().served);
  if (entry != nullptr) {
    EXPECT_EQ(std::u16string(entry->prefix), u"mem:");
    EXPECT_EQ(std::u16string(entry->moduleName), u"zemramn");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RedirectFindCase, ::testing::ValuesIn(kFindCases), fixtures::ParamName());

// Modules whose table is used, and in which character width paths reach it.
struct TableCase {
  const char *name;
  bool widePaths;
};

const TableCase kTableCases[] = {
    {"wide", true},   // version 4 through "RIOGetIOFuncsW"
    {"ansi", false},  // version 3, exported only as "RIOGetIOFuncs"
    {"both", true},   // "RIOGetIOFuncsW" is asked first
};

class RedirectTable : public Redirect, public ::testing::WithParamInterface<TableCase> {};

TEST_P(RedirectTable, EveryOperationGoesToTheModuleWithItsOwnHandle) {
  platform::set_suite_directory_for_tests(stand_in(GetParam().name));
  const std::u16string path = u"mem:\u00e4rger.tif";
  const int base = 0;
  const int32_t created = keep(FileCreateW(path.c_str(), 0x30000, 0x1234, &base, 0x8001));
  ASSERT_GT(created, 0);
  RedirectModuleCalls *seen = calls();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->creates, 1);
  if (GetParam().widePaths) {
    EXPECT_EQ(std::u16string(seen->widePath), path);
  } else {
    EXPECT_EQ(std::string(seen->ansiPath), "mem:\xc3\xa4rger.tif");
  }
  EXPECT_EQ(seen->mode, 0x30000u);
  EXPECT_EQ(seen->creator, 0x1234u);
  EXPECT_EQ(seen->base, &base);
  EXPECT_EQ(seen->flags, 0x8001u);
  const IOFile *record = HandleTableLookup(created);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->moduleHandle, kModuleCreateHandle);
  EXPECT_EQ(record->path, path);

  char buffer[10] = {};
  EXPECT_EQ(FileWrite(created, buffer, 10), kModuleWriteResult);
  EXPECT_EQ(seen->handle, kModuleCreateHandle);
  EXPECT_EQ(seen->buffer, buffer);
  EXPECT_EQ(seen->count, 10u);
  EXPECT_EQ(FileRead(created, buffer, 8), 4);
  EXPECT_EQ(seen->buffer, buffer);
  EXPECT_EQ(seen->count, 8u);
  EXPECT_EQ(FileSeek(created, -5, 2), -5 + kModuleSeekBias + 2);
  EXPECT_EQ(seen->offset, -5);
  EXPECT_EQ(seen->origin, 2);

  // A close the module fails still ends the handle: the module's own is gone.
  EXPECT_EQ(FileClose(created), kModuleCloseResult);
  EXPECT_EQ(seen->handle, kModuleCreateHandle);
  EXPECT_EQ(HandleTableLookup(created), nullptr);
  EXPECT_EQ(FileClose(created), kErrInvalidHandle);

  // Open passes the caller's flags as they are, not as the local files read them.
  const int32_t opened = keep(FileOpenW(path.c_str(), 2, 3, nullptr, 0x10012));
  ASSERT_GT(opened, 0);
  EXPECT_EQ(seen->flags, 0x10012u);
  EXPECT_EQ(seen->base, nullptr);
  EXPECT_EQ(HandleTableLookup(opened)->moduleHandle, kModuleOpenHandle);
  FileSeek(opened, 1, 0);
  EXPECT_EQ(seen->handle, kModuleOpenHandle);

  EXPECT_EQ(FileDeleteW(path.c_str(), 42), kModuleDeleteResult);
  EXPECT_EQ(seen->deletes, 1);
  EXPECT_EQ(seen->deleteArg, 42);
  EXPECT_EQ(seen->tableRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Modules, RedirectTable, ::testing::ValuesIn(kTableCases), fixtures::ParamName());

// What the thread's last error holds when a module fails or lacks an entry,
// and the code the default function then gives: the error mapped, with the
// operation's own code where the error has no row.
struct LastErrorCase {
  const char *name;
  uint32_t lastError;
  int32_t createFails;
  int32_t entryMissing;
};

const LastErrorCase kLastErrorCases[] = {
    {"no_error", platform::kErrorSuccess, kErrCreateFailed, kErrNotSupported},
    {"error_without_a_row", platform::kErrorFileExists, kErrCreateFailed, kErrNotSupported},
    {"error_with_a_row", platform::kErrorAccessDenied, kErrAccessDenied, kErrAccessDenied},
};

class RedirectFailure : public Redirect, public ::testing::WithParamInterface<LastErrorCase> {};

TEST_P(RedirectFailure, AModuleThatCannotServeANameFailsTheCreateOrOpen) {
  platform::set_suite_directory_for_tests(stand_in("wide"));
  platform::set_last_error(GetParam().lastError);
  EXPECT_EQ(FileCreateW(u"mem:zero", 0, 0, nullptr, 0), GetParam().createFails);
  platform::set_last_error(GetParam().lastError);
  EXPECT_EQ(FileOpenW(u"mem:zero", 0, 0, nullptr, 2), kErrCannotOpen);
  ASSERT_NE(calls(), nullptr);
  EXPECT_EQ(calls()->creates, 1);
  EXPECT_EQ(calls()->opens, 1);
  EXPECT_FALSE(exists("mem:zero"));
}

TEST_P(RedirectFailure, EntriesTheModuleLacksAreNotSupported) {
  platform::set_suite_directory_for_tests(stand_in("partial"));
  const int32_t handle = keep(FileCreateW(u"mem:partial.tif", 0, 0, nullptr, 0));
  ASSERT_GT(handle, 0);
  char buffer[4] = {};
  struct Call {
    const char *name;
    int32_t (*call)(int32_t handle, char *buffer);
  };
  const Call kCalls[] = {
      {"write", [](int32_t h, char *b) { return FileWrite(h, b, 4); }},
      {"read", [](int32_t h, char *b) { return FileRead(h, b, 4); }},
      {"seek", [](int32_t h, char *) { return FileSeek(h, 0, 2); }},
      {"close", [](int32_t h, char *) { return FileClose(h); }},
      {"delete", [](int32_t, char *) { return FileDeleteW(u"mem:partial.tif", 0); }},
  };
  for (const Call &c : kCalls) {
    SCOPED_TRACE(c.name);
    platform::set_last_error(GetParam().lastError);
    EXPECT_EQ(c.call(handle, buffer), GetParam().entryMissing);
  }
  // Without a close of the module's the record stays, and so does the handle.
  ASSERT_NE(HandleTableLookup(handle), nullptr);
  EXPECT_EQ(HandleTableLookup(handle)->moduleHandle, kModuleCreateHandle);
  platform::set_last_error(GetParam().lastError);
  EXPECT_EQ(FileClose(handle), GetParam().entryMissing);
}

INSTANTIATE_TEST_SUITE_P(LastErrors, RedirectFailure, ::testing::ValuesIn(kLastErrorCases), fixtures::ParamName());

// Modules whose table is not used: "mem:" paths are then ordinary paths, and
// the module is looked for once however many paths follow.
struct IgnoredCase {
  const char *name;
  const char *folder;  // of the stand-ins; "absent" holds no module
  bool staysLoaded;
  int tableRequests;  // of a module that stays
};

const IgnoredCase kIgnoredCases[] = {
    {"table_of_version_2_is_refused_and_the_module_freed", "old", false, 0},
    {"module_without_entry_point_stays_unasked", "none", true, 0},
    {"entry_point_without_table_is_asked_once", "null", true, 1},
    {"module_missing_from_the_drivers_directory", "absent", false, 0},
};

class RedirectIgnored : public Redirect, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(RedirectIgnored, MemPathsAreOrdinaryPaths) {
  platform::set_suite_directory_for_tests(stand_in(GetParam().folder));
  const uint64_t loadsBefore = platform::module_loads_for_tests();
  const std::u16string document = u"mem:doc.tif";
  const int32_t created = FileCreateW(document.c_str(), 0, 0, nullptr, 0);
  ASSERT_GT(created, 0);
  EXPECT_EQ(write(created, "abc"), 0);
  EXPECT_EQ(FileClose(created), 0);
  EXPECT_EQ(get("mem:doc.tif"), "abc");

  const int32_t opened = FileOpenW(document.c_str(), 0, 0, nullptr, 0);
  ASSERT_GT(opened, 0);
  EXPECT_EQ(read(opened, 8), "abc");
  EXPECT_EQ(FileClose(opened), 0);
  EXPECT_EQ(FileOpenW(u"mem:absent.tif", 0, 0, nullptr, 0), kErrCannotOpen);
  EXPECT_EQ(FileDeleteW(document.c_str(), 0), 0);
  EXPECT_FALSE(exists("mem:doc.tif"));
  EXPECT_EQ(FileDeleteW(document.c_str(), 0), kErrNotFound);

  EXPECT_EQ(platform::module_loads_for_tests() - loadsBefore, 1u);
  RedirectModuleCalls *seen = calls();
  ASSERT_EQ(seen != nullptr, GetParam().staysLoaded);
  if (seen != nullptr) {
    EXPECT_EQ(seen->tableRequests, GetParam().tableRequests);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, RedirectIgnored, ::testing::ValuesIn(kIgnoredCases), fixtures::ParamName());

TEST_F(Redirect, OnlyTheExactPrefixLoadsTheModule) {
  platform::set_suite_directory_for_tests(stand_in("wide"));
  const uint64_t loadsBefore = platform::module_loads_for_tests();
  for (const char16_t *path : {u"MEM:doc.tif", u"Mem:doc.tif", u"mem;doc.tif"}) {
    const int32_t handle = FileCreateW(path, 0, 0, nullptr, 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(FileClose(handle), 0);
  }
  EXPECT_TRUE(exists("MEM:doc.tif"));
  EXPECT_TRUE(exists("Mem:doc.tif"));
  EXPECT_EQ(platform::module_loads_for_tests(), loadsBefore);
  EXPECT_EQ(calls(), nullptr);

  EXPECT_GT(keep(FileCreateW(u"mem:doc.tif", 0, 0, nullptr, 0)), 0);
  EXPECT_FALSE(exists("mem:doc.tif"));
  ASSERT_NE(calls(), nullptr);
  EXPECT_EQ(calls()->creates, 1);
}

// The suite's own module, many documents: it is loaded on the first path and
// taken as it is for every later one.
TEST_F(Redirect, TheMemoryModuleIsLoadedOnceForManyPaths) {
  platform::set_suite_directory_for_tests(ZEM_BUILD_DIR);
  const uint64_t loadsBefore = platform::module_loads_for_tests();
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const std::u16string path = u"mem:once-" + std::u16string(1, static_cast<char16_t>(u'0' + n));
    const int32_t created = FileCreateW(path.c_str(), 0, 0, nullptr, 0x8000);
    ASSERT_GT(created, 0);
    EXPECT_EQ(write(created, "page " + std::to_string(n)), 0);
    EXPECT_EQ(FileClose(created), 0);
    const int32_t opened = FileOpenW(path.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(opened, 0);
    EXPECT_EQ(read(opened, 16), "page " + std::to_string(n));
    EXPECT_EQ(FileClose(opened), 0);
    EXPECT_EQ(FileDeleteW(path.c_str(), 0), 0);
    EXPECT_EQ(FileOpenW(path.c_str(), 0, 0, nullptr, 0), kErrCannotOpen);
  }
  EXPECT_EQ(platform::module_loads_for_tests() - loadsBefore, 1u);
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
