// The memory I/O module's own table, as a host that loads the module uses
// it: each case a short run of calls on documents of its own, every result
// checked against the contracts of the driver's local file functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/param_names.h"
#include "platform/modules.h"
#include "platform/text.h"
#include "platform/version_info.h"
#include "zemramn.h"

namespace {

using namespace std::string_literals;

// Plays short scripts of calls against the function table exported by the memory I/O module. Small
// helpers build the steps of a case, and the fixture's Run turns a step into one table call, keeps
// new handles in four slots and compares the result. Steps depend on the ones before them, since
// later calls use the handles and bytes that earlier calls left. The module is loaded once and
// shared by the cases, so document names carry the process id and the case name. A separate test
// checks the table's own fields and the module's version block.
const std::string kModuleFile = std::string(ZEM_BUILD_DIR) + "/libzemramn.so";

// The module's table, from the module as built; it stays loaded.
const IOFns *module_table() {
  // The lambda runs on the first call only; later calls get the same pointer, even if it is null.
  static const IOFns *table = [] {
    platform::Module *module = platform::module_load_path(kModuleFile);
    // Taking the type from the declared function keeps this cast in step with the header's
    // signature.
    auto get = reinterpret_cast<decltype(&RIOGetIOFuncsW)>(platform::module_entry(module, "RIOGetIOFuncsW"));
    return get == nullptr ? nullptr : get();
  }();
  return table;
}

enum class Op { Create, Open, Close, Write, Read, Seek, Delete };

constexpr int32_t kHandle = 1;  // a create or open result: any handle from 1 to 0x7FFFFFFF
constexpr int32_t kLargest = 0x7FFFFFFF;

// One call. `slot` names the handle it uses or keeps (0 to 3); `name` the
// document, after the case's own prefix ("<null>": a null path, "<empty>":
// an empty one); `value` the flags of a create or open, the count of a read
// or the offset of a seek; `origin` of a seek; `bytes` to write or to be read.
struct Step {
  Op op;
  int slot;
  std::string name;
  // Signed and 64 bits wide, so it holds an unsigned 32-bit flag word or count as well as a
  // negative seek offset; Run narrows it again for the call.
  int64_t value;
  int32_t origin;
  std::string bytes;
  // Compared exactly, except that kHandle on a create or open accepts any positive handle.
  int32_t result;
};

Step Create(int slot, const std::string &name, uint32_t flags, int32_t result = kHandle) {
  return {Op::Create, slot, name, flags, 0, "", result};
}
Step Open(int slot, const std::string &name, uint32_t flags, int32_t result = kHandle) {
  return {Op::Open, slot, name, flags, 0, "", result};
}
Step Close(int slot, int32_t result = 0) { return {Op::Close, slot, "", 0, 0, "", result}; }
// A successful write answers 0, not the number of bytes written; a read answers its byte count.
Step Write(int slot, const std::string &bytes, int32_t result = 0) {
  return {Op::Write, slot, "", 0, 0, bytes, result};
}
// Asks for `count` bytes and expects `bytes`, whose length is the result.
Step Read(int slot, uint32_t count, const std::string &bytes) {
  // Read(1, 16, "old") asks for 16 bytes and expects the result 3, so a read that stops at the end
  // of the document is written by giving fewer bytes than the count.
  return {Op::Read, slot, "", count, 0, bytes, static_cast<int32_t>(bytes.size())};
}
// Read cannot express an error, because it takes its result from the length of the expected bytes.
// The count of 4 only gives the call something to ask for.
Step ReadFails(int slot, int32_t result) { return {Op::Read, slot, "", 4, 0, "", result}; }
Step Seek(int slot, int32_t offset, int32_t origin, int32_t result) {
  return {Op::Seek, slot, "", offset, origin, "", result};
}
Step Delete(const std::string &name, int32_t result) { return {Op::Delete, 0, name, 0, 0, "", result}; }

struct ContractCase {
  // Becomes part of the document path, so it must be unique among the cases, or two cases would
  // meet in the same document.
  const char *name;
  std::vector<Step> steps;
};

// In an open's flags the last hex digit 0, 1 or 2 asks for reading, writing or both, and the digit
// before it sets sharing: 1 shares nothing, 2 reading, 3 writing. In a create, 0x8000 refuses an
// existing document and 0x0001 makes it read-only. Positions stay within 31 bits: from 0x7FFFFFFF
// - 8, nine bytes would end one past the limit, so that write is refused and the size stays 3. In
// "abcdef", seeking -2 from the end gives 4, one further gives 5, and the read returns "f".
const ContractCase kCases[] = {
    {"create_new_refuses_an_existing_document",
     {Create(0, "a", 0), Write(0, "old"), Close(0), Create(1, "a", 0x8000, kErrCreateFailed), Open(1, "a", 0),
      Read(1, 16, "old")}},
    {"create_new_on_a_fresh_name", {Create(0, "a", 0x8000), Write(0, "new"), Seek(0, 0, 0, 0), Read(0, 9, "new")}},
    {"create_always_empties_an_existing_document",
     {Create(0, "a", 0), Write(0, "old"), Close(0), Create(1, "a", 0), Seek(1, 0, 2, 0), Read(1, 8, "")}},
    {"create_empties_the_document_other_handles_hold",
     {Create(0, "a", 0), Write(0, "old"), Create(1, "a", 0), Seek(0, 0, 0, 0), Read(0, 8, "")}},
    {"create_without_a_name", {Create(0, "<null>", 0, kErrNotFound), Create(0, "<empty>", 0, kErrNotFound)}},
    {"open_of_a_missing_document",
     {Open(0, "a", 2, kErrCannotOpen), Open(0, "<null>", 2, kErrCannotOpen), Open(0, "<empty>", 0, kErrCannotOpen)}},
    {"names_are_compared_exactly", {Create(0, "Doc", 0), Close(0), Open(0, "doc", 0, kErrCannotOpen)}},
    {"seek_within_31_bits",
     {Create(0, "a", 0), Write(0, "abcdef"), Seek(0, kLargest, 0, kLargest), Seek(0, 1, 1, kErrSeekFailed),
      Seek(0, -1, 0, kErrSeekFailed), Seek(0, -7, 2, kErrSeekFailed), Seek(0, -2, 2, 4), Seek(0, 1, 1, 5),
      Seek(0, 0, 3, kErrNoSuchPage), Read(0, 8, "f")}},
    {"write_past_31_bits_is_refused",
     {Create(0, "a", 0), Write(0, "abc"), Seek(0, kLargest, 0, kLargest), Write(0, "x", kErrDiskFull),
      Seek(0, kLargest - 8, 0, kLargest - 8), Write(0, std::string(9, 'x'), kErrDiskFull), Seek(0, 0, 2, 3)}},
    {"write_past_the_end_leaves_zeros_between",
     {Create(0, "a", 0), Seek(0, 4, 0, 4), Write(0, "ab"), Seek(0, 0, 2, 6), Seek(0, 0, 0, 0),
      Read(0, 16, "\0\0\0\0ab"s)}},
    {"write_of_nothing", {Create(0, "a", 0), Write(0, ""), Seek(0, 0, 2, 0)}},
    {"read_at_and_past_the_end",
     {Create(0, "a", 0), Write(0, "abc"), Read(0, 4, ""), Seek(0, 10, 0, 10), Read(0, 4, ""), Seek(0, 1, 0, 1),
      Read(0, 1, "b"), Read(0, 9, "c")}},
    {"two_handles_see_each_others_bytes",
     {Create(0, "a", 0), Open(1, "a", 2), Write(0, "hello"), Read(1, 16, "hello"), Write(1, "!"), Seek(0, 0, 0, 0),
      Read(0, 16, "hello!")}},
    {"delete_of_an_open_document",
     {Create(0, "a", 0), Delete("a", kErrDeleteFailed), Close(0), Delete("a", 0), Open(0, "a", 0, kErrCannotOpen),
      Delete("a", kErrNotFound)}},
    {"share_nothing",
     {Create(0, "a", 0), Close(0), Open(0, "a", 0x12), Open(1, "a", 0x00, kErrCannotOpen), Close(0), Open(1, "a", 0)}},
    {"share_reading_only",
     {Create(0, "a", 0), Close(0), Open(0, "a", 0x20), Open(1, "a", 0x20), Open(2, "a", 0x02, kErrCannotOpen),
      Create(3, "a", 0, kErrCreateFailed)}},
    {"share_writing_only",
     {Create(0, "a", 0), Close(0), Open(0, "a", 0x31), Open(1, "a", 0x01), Open(2, "a", 0x00, kErrCannotOpen)}},
    {"a_handle_refuses_what_would_be_refused_to_it",
     {Create(0, "a", 0), Open(1, "a", 0x20, kErrCannotOpen), Close(0), Open(1, "a", 0x20),
      Open(2, "a", 0x02, kErrCannotOpen)}},
    {"access_read_only",
     {Create(0, "a", 0), Write(0, "abc"), Open(1, "a", 0), Write(1, "x", kErrAccessDenied), Read(1, 8, "abc")}},
    {"access_write_only", {Create(0, "a", 0), Open(1, "a", 1), ReadFails(1, kErrAccessDenied), Write(1, "x")}},
    {"read_only_document",
     {Create(0, "a", 0x0001), Write(0, "x", kErrAccessDenied), Close(0), Open(1, "a", 2), Read(1, 4, ""),
      Write(1, "x", kErrWriteFailed), Close(1), Delete("a", kErrAccessDenied), Create(2, "a", 0, kErrAccessDenied)}},
    {"handles_that_name_nothing",
     {Create(0, "a", 0), Close(0), Close(0, kErrInvalidHandle), ReadFails(0, kErrInvalidHandle),
      Write(0, "x", kErrInvalidHandle), Seek(0, 0, 0, kErrInvalidHandle)}},
};

class MemioContract : public ::testing::TestWithParam<ContractCase> {
 protected:
  void SetUp() override {
    table_ = module_table();
    ASSERT_NE(table_, nullptr) << kModuleFile;
  }

  void TearDown() override {
    // Handles left open would keep their documents open in the module, which outlives the case.
    // Slots never used hold 0, which close accepts with 0; slots already closed answer with an
    // error that is ignored here.
    for (int32_t handle : handles_) table_->close(handle);
  }

  // Documents of this process and case alone: every test program shares
  // nothing, but the cases of one program share the module.
  std::u16string path_of(const std::string &name) const {
    return platform::ansi_to_utf16("mem:contract-" + std::to_string(getpid()) + "-" + GetParam().name + "-" + name);
  }

  void Run(const Step &step) {
    // Kept in a local because the name pointer below may point into it and must stay valid through
    // the call.
    const std::u16string path = path_of(step.name);
    const void *name = step.name == "<null>" ? nullptr : step.name == "<empty>" ? u"" : path.c_str();
    // A reference, so storing a new handle below updates the slot that later steps use.
    int32_t &handle = handles_[step.slot];
    const auto flags = static_cast<uint32_t>(step.value);
    int32_t result = 0;
    // Sized to the count asked for. The 0xEE fill makes bytes that a read failed to write stand
    // out, notably where the expected bytes are zeros.
    std::string buffer(static_cast<size_t>(step.op == Op::Read ? step.value : 0), '\xEE');
    switch (step.op) {
      case Op::Create: result = table_->create(name, 0, 0, nullptr, flags); break;
      case Op::Open: result = table_->open(name, 0, 0, nullptr, flags); break;
      case Op::Close: result = table_->close(handle); break;
      case Op::Write:
        result = table_->write(handle, step.bytes.data(), static_cast<uint32_t>(step.bytes.size()));
        break;
      case Op::Read: result = table_->read(handle, buffer.data(), static_cast<uint32_t>(buffer.size())); break;
      case Op::Seek: result = table_->seek(handle, static_cast<int32_t>(step.value), step.origin); break;
      case Op::Delete: result = table_->remove(name, 0); break;
    }
    if (step.op == Op::Create || step.op == Op::Open) {
      // The handle's number is not fixed, so only its range is checked. A create or open expected
      // to fail goes on to the exact comparison below and leaves the slot as it was.
      if (step.result == kHandle) {
        EXPECT_GT(result, 0);
        EXPECT_LE(result, kLargest);
        handle = result;
        return;
      }
    }
    EXPECT_EQ(result, step.result);
    // Only the bytes the call claims to have read are compared; after an error there are none, and
    // a negative result is no length.
    if (step.op == Op::Read && result >= 0) {
      EXPECT_EQ(buffer.substr(0, static_cast<size_t>(result)), step.bytes);
    }
  }

  const IOFns *table_ = nullptr;
  int32_t handles_[4] = {};
};

TEST_P(MemioContract, EachCallAnswersAsTheLocalFunctionsDo) {
  int n = 0;
  for (const Step &step : GetParam().steps) {
    // Steps are numbered from 1 in failure messages. The checks in Run are not fatal, so the
    // remaining steps still run after a mismatch.
    SCOPED_TRACE("call " + std::to_string(++n));
    Run(step);
  }
}

INSTANTIATE_TEST_SUITE_P(Module, MemioContract, ::testing::ValuesIn(kCases), fixtures::ParamName());

TEST(MemioModule, ExportsItsTableAndAVersionBlock) {
  const IOFns *table = module_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->version, uintptr_t{kIOFnsWide});
  // The entries have different function types, so they are cast to one pointer type to be checked
  // in a single loop.
  for (const void *entry : {reinterpret_cast<const void *>(table->create),
                            reinterpret_cast<const void *>(table->remove), reinterpret_cast<const void *>(table->open),
                            reinterpret_cast<const void *>(table->close), reinterpret_cast<const void *>(table->write),
                            reinterpret_cast<const void *>(table->read), reinterpret_cast<const void *>(table->seek)}) {
    EXPECT_NE(entry, nullptr);
  }
  for (uintptr_t word : table->reserved) EXPECT_EQ(word, 0u);
  // Handle 0 is accepted, unlike a handle that was closed before, which answers kErrInvalidHandle.
  // The teardown of the contract cases closes unused slots this way.
  EXPECT_EQ(table->close(0), 0);

  // The block is fetched in the usual order for version data: its size first, then the bytes into
  // a buffer of that size, then a query by path within it.
  const uint32_t size = platform::version_info_size(kModuleFile);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(platform::version_info_read(kModuleFile, block.data(), size));
  platform::VersionValue value;
  ASSERT_TRUE(platform::version_info_query(block.data(), size, "\\StringFileInfo\\040904b0\\FileVersion", value));
  EXPECT_EQ(platform::version_text(value), "1.0.0.0");
}

}  // namespace
