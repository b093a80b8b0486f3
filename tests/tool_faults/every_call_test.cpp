// The tool's editing and writing commands with a failure (EIO or ENOSPC),
// and apart from that a kill, at each system call they make that changes a
// file, for every call from the first until a run makes fewer. After each
// run the document is byte for byte as before or as a clean run leaves it,
// every output is absent or whole, the exit status is 0 exactly when the
// command's after-state was reached, and no temporary file is left: a failed
// run removes its own, and what a killed run leaves is only temporary names
// that the next run removes.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "oracle/oracle.h"
#include "platform/file_names.h"
#include "tool/run_tool.h"
#include "tool_faults/fault_run.h"

namespace {

namespace fs = std::filesystem;
using faults::Fault;
using faults::Scratch;

constexpr int kDocPages = 12;
constexpr int kOtherPages = 2;

struct Output {
  const char *name;  // in docs/
  int pages;
};

struct CommandCase {
  const char *name;
  std::vector<std::string> args;  // {docs} is the documents' folder
  int docPages;                   // the document's pages after the command
  std::vector<Output> outputs;
};

const CommandCase kCommands[] = {
    {"set", {"set", "{docs}/doc.tif", "2", "ImageDescription", "a caption longer than the one before"}, kDocPages, {}},
    {"unset", {"unset", "{docs}/doc.tif", "3", "ImageDescription"}, kDocPages, {}},
    {"move", {"move", "{docs}/doc.tif", "3", "1"}, kDocPages, {}},
    {"delete", {"delete", "{docs}/doc.tif", "2"}, kDocPages - 1, {}},
    {"delete_compact", {"delete", "{docs}/doc.tif", "2", "--compact"}, kDocPages - 1, {}},
    {"insert", {"insert", "{docs}/doc.tif", "2", "{docs}/other.tif:1"}, kDocPages + 1, {}},
    {"extract", {"extract", "{docs}/doc.tif", "3,1", "{docs}/out.tif"}, kDocPages, {{"out.tif", 2}}},
    {"split", {"split", "{docs}/other.tif", "{docs}/part"}, kDocPages, {{"part0001.tif", 1}, {"part0002.tif", 1}}},
    {"compact", {"compact", "{docs}/doc.tif"}, kDocPages, {}},
    {"concat", {"concat", "{docs}/out.tif", "{docs}/other.tif", "{docs}/doc.tif:2"}, kDocPages, {{"out.tif", 3}}},
    // Several edits, one commit each command.
    {"delete_three_runs", {"delete", "{docs}/doc.tif", "1,4,12"}, kDocPages - 3, {}},
    {"move_two_pages", {"move", "{docs}/doc.tif", "5,1", "3"}, kDocPages, {}},
    {"insert_two_pages", {"insert", "{docs}/doc.tif", "2", "{docs}/other.tif"}, kDocPages + 2, {}},
    {"set_two_pages", {"set", "{docs}/doc.tif", "2,4", "Artist", "someone"}, kDocPages, {}},
};

// What the tool says of a commit that failed: that the document kept what
// it had.
constexpr char kSaysUnchanged[] = "(the document is as it was)";

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

// Small pages, so that a run is quick and its calls are few: each one strip
// of 16 bytes, with a description.
std::vector<oracle::LibtiffPage> pages_of(int count, uint8_t fill) {
  std::vector<oracle::LibtiffPage> pages;
  for (int p = 1; p <= count; ++p) {
    pages.push_back({16, 1, {std::vector<uint8_t>(16, static_cast<uint8_t>(fill + p))}, "page " + std::to_string(p)});
  }
  return pages;
}

// The files of docs/ and their bytes.
using Files = std::map<std::string, std::string>;

Files files_in(const fs::path &folder) {
  Files files;
  for (const std::string &name : faults::Entries(folder)) files[name] = tooltest::ReadFileBytes(folder / name);
  return files;
}

bool is_rewrite_temp_name(const std::string &name) {
  return name.size() == 12 && name.rfind("rcp", 0) == 0 && name.compare(8, 4, ".tmp") == 0;
}

int32_t driver_page_count(const std::string &path) {
  std::string why;
  const oracle::DriverTable *driver = oracle::LoadDriver(&why);
  if (driver == nullptr) {
    ADD_FAILURE() << why;
    return -1;
  }
  TiffDoc *doc = nullptr;
  int32_t count = oracle::OpenDocument(*driver, path, 0, &doc);
  if (count == 0) count = driver->DocPageCount(doc);
  if (doc != nullptr) driver->Free(doc);
  return count;
}

class EveryCall : public ::testing::TestWithParam<std::tuple<CommandCase, bool>> {
 protected:
  void SetUp() override {
    const CommandCase &c = std::get<CommandCase>(GetParam());
    args_ = scratch_.Expand(c.args);
    Reset();
    before_ = files_in(scratch_.docs());
    beforeState_ = oracle::ReadDocumentState((scratch_.docs() / "doc.tif").string());
    const faults::Run clean = scratch_.Zemtiff(args_);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    ASSERT_GT(clean.calls, 0) << "the fault library counted nothing: is it preloaded?";
    after_ = files_in(scratch_.docs());
    ExpectCleanResult(c);
  }

  void Reset() const {
    scratch_.Clear();
    ASSERT_TRUE(oracle::WriteLibtiffDocument((scratch_.docs() / "doc.tif").string(), pages_of(kDocPages, 0x10), false));
    ASSERT_TRUE(
        oracle::WriteLibtiffDocument((scratch_.docs() / "other.tif").string(), pages_of(kOtherPages, 0x80), false));
  }

  // The clean run's documents read in libtiff, silently, and through the
  // driver, with the pages the command implies; nothing else is left.
  void ExpectCleanResult(const CommandCase &c) const {
    std::set<std::string> expected = {"doc.tif", "other.tif"};
    std::vector<std::pair<std::string, int>> documents = {{"doc.tif", c.docPages}, {"other.tif", kOtherPages}};
    for (const Output &o : c.outputs) {
      expected.insert(o.name);
      documents.emplace_back(o.name, o.pages);
    }
    const std::vector<std::string> names = faults::Entries(scratch_.docs());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(faults::Entries(scratch_.temp()), std::vector<std::string>{});
    for (const auto &[name, pages] : documents) {
      const std::string path = (scratch_.docs() / name).string();
      const oracle::DocumentState state = oracle::ReadDocumentState(path);
      EXPECT_TRUE(state.opened && state.messages.empty()) << name << ": " << oracle::DescribeState(state);
      EXPECT_EQ(static_cast<int>(state.pages.size()), pages) << name;
      EXPECT_EQ(driver_page_count(path), pages) << name;
    }
    if (c.outputs.empty()) {
      EXPECT_NE(after_.at("doc.tif"), before_.at("doc.tif")) << "the command changed nothing";
    }
  }

  // An edit in place writes what is new past the end of the file before the
  // one write that links it: an edit that stops before that link leaves the
  // document's bytes as they were, with bytes after them that nothing reaches.
  bool AsBefore(const std::string &doc) const {
    const std::string &was = before_.at("doc.tif");
    if (doc == was) return true;
    if (doc.size() <= was.size() || doc.compare(0, was.size(), was) != 0) return false;
    const fs::path path = scratch_.docs() / "doc.tif";
    return oracle::ReadDocumentState(path.string()) == beforeState_ && driver_page_count(path.string()) == kDocPages;
  }

  // Whether the faulted run reached the after-state, judging each file.
  bool Judge(const CommandCase &c, const Files &now) const {
    EXPECT_EQ(now.count("other.tif") ? now.at("other.tif") : "", before_.at("other.tif")) << "an input changed";
    const std::string &doc = now.count("doc.tif") ? now.at("doc.tif") : "";
    const bool docBefore = AsBefore(doc), docAfter = doc == after_.at("doc.tif");
    EXPECT_TRUE(docBefore || docAfter) << "the document is neither as it was nor as it should be after";
    bool reached = docAfter && (c.outputs.empty() ? !docBefore : true);
    for (const Output &o : c.outputs) {
      if (now.count(o.name) == 0) {
        reached = false;
        continue;
      }
      EXPECT_EQ(now.at(o.name), after_.at(o.name)) << o.name << " is there but not whole";
    }
    return reached;
  }

  // A killed split may have put some parts in place, but only once all were
  // made: each part not in place waits, whole, under a temporary name.
  void ExpectNoPartWithoutTheOthers(const CommandCase &c, const Files &now) const {
    size_t placed = 0;
    for (const Output &o : c.outputs) placed += now.count(o.name);
    if (c.outputs.size() < 2 || placed == 0 || placed == c.outputs.size()) return;
    for (const Output &o : c.outputs) {
      if (now.count(o.name)) continue;
      bool waiting = false;
      for (const auto &[name, bytes] : now) {
        waiting = waiting || (name.rfind(std::string(".") + o.name + ".", 0) == 0 && bytes == after_.at(o.name));
      }
      EXPECT_TRUE(waiting) << o.name << " is missing beside parts in place, and was never made";
    }
  }

  // A file in docs/ that the command neither had nor made, or any file in
  // tmp/.
  std::vector<std::string> Strays(const Files &now) const {
    std::vector<std::string> strays;
    for (const auto &[name, bytes] : now) {
      if (before_.count(name) == 0 && after_.count(name) == 0) strays.push_back(name);
    }
    for (const std::string &name : faults::Entries(scratch_.temp())) strays.push_back("tmp/" + name);
    return strays;
  }

  Scratch scratch_{"tool_faults"};
  std::vector<std::string> args_;
  Files before_, after_;
  oracle::DocumentState beforeState_;
};

TEST_P(EveryCall, LeavesBeforeOrAfterAndNoTemporaryFile) {
  const auto &[c, kill] = GetParam();
  // More calls than a faulted run can make: a run that never stops firing
  // is a fault of the test.
  constexpr long kMostCalls = 2000;
  long n = 1;
  for (; n < kMostCalls; ++n) {
    SCOPED_TRACE((kill ? "killed at call " : "failed call ") + std::to_string(n));
    Reset();
    Fault fault;
    fault.at = n;
    fault.kill = kill;
    fault.error = n % 2 == 1 ? "EIO" : "ENOSPC";
    const faults::Run run = scratch_.Zemtiff(args_, fault);
    ASSERT_EQ(run.signal, kill && run.fired ? SIGKILL : 0) << run.err;
    if (!run.fired) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      break;
    }
    const Files now = files_in(scratch_.docs());
    const bool reached = Judge(c, now);
    if (!kill) {
      EXPECT_EQ(run.exitCode == 0, reached) << "exit status " << run.exitCode << ": " << run.err;
      if (reached && run.err.find(kSaysUnchanged) != std::string::npos) {
        ADD_FAILURE() << "the edit is made, yet the message says the document is as it was: " << run.err;
      }
      EXPECT_EQ(Strays(now), std::vector<std::string>{});
      continue;
    }
    ExpectNoPartWithoutTheOthers(c, now);
    for (const std::string &stray : Strays(now)) {
      const std::string name = fs::path(stray).filename().string();
      EXPECT_TRUE(platform::is_temp_name_beside(name) || is_rewrite_temp_name(name)) << stray;
    }
    // The next run in the same folders removes what the killed one left.
    const faults::Run next = scratch_.Zemtiff({"compact", (scratch_.docs() / "doc.tif").string()});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(Strays(files_in(scratch_.docs())), std::vector<std::string>{}) << "after the next run";
  }
  EXPECT_LT(n, kMostCalls);
  EXPECT_GT(n, 1) << "no call was faulted";
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCall, ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<CommandCase>(info.param).name) +
                                  (std::get<bool>(info.param) ? "_killed" : "_failed");
                         });

}  // namespace
