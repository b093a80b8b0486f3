// The order of the system calls that put an output in place, as the fault
// library records them: every file is flushed (by itself, or with its file
// system) after its last write and before it takes its name, and its
// directory after; and split, failing on
// its last part, keeps none.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oracle/oracle.h"
#include "platform/file_names.h"
#include "tool/run_tool.h"
#include "tool_faults/fault_run.h"

namespace {

namespace fs = std::filesystem;
using faults::Fault;
using faults::Scratch;

struct Call {
  long number;
  std::string name;
  std::string from;  // the file it touched; for a rename or a link, where from
  std::string to;    // for a rename or a link
};

std::vector<Call> read_log(const fs::path &log) {
  std::vector<Call> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Call call;
    words >> call.number >> call.name;
    std::getline(words >> std::ws, call.from);
    const size_t arrow = call.from.find(" -> ");
    if (arrow != std::string::npos) {
      call.to = call.from.substr(arrow + 4);
      call.from.resize(arrow);
    }
    calls.push_back(call);
  }
  return calls;
}

bool is_write(const std::string &name) {
  return name == "write" || name == "pwrite" || name == "pwritev" || name == "writev" || name == "sendfile" ||
         name == "copy_file_range" || name == "ftruncate";
}

void make_documents(const Scratch &scratch) {
  std::vector<oracle::LibtiffPage> pages;
  for (int p = 1; p <= 3; ++p) pages.push_back({16, 1, {std::vector<uint8_t>(16, static_cast<uint8_t>(p))}, "page"});
  ASSERT_TRUE(oracle::WriteLibtiffDocument((scratch.docs() / "doc.tif").string(), pages, false));
  std::ofstream(scratch.docs() / "old.bin") << "an output made before";
}

struct Placing {
  const char *name;
  std::vector<std::string> args;   // {docs} is the documents' folder
  std::vector<std::string> named;  // the files in docs/ the command puts in place
};

const Placing kPlacings[] = {
    {"concat", {"concat", "{docs}/out.tif", "{docs}/doc.tif:2", "{docs}/doc.tif:1"}, {"out.tif"}},
    {"concat_over_a_file", {"concat", "{docs}/old.bin", "{docs}/doc.tif"}, {"old.bin"}},
    {"extract", {"extract", "{docs}/doc.tif", "2", "{docs}/out.tif"}, {"out.tif"}},
    {"split", {"split", "{docs}/doc.tif", "{docs}/part"}, {"part0001.tif", "part0002.tif", "part0003.tif"}},
    {"compact", {"compact", "{docs}/doc.tif"}, {"doc.tif"}},
    {"delete_compact", {"delete", "{docs}/doc.tif", "1", "--compact"}, {"doc.tif"}},
    {"dump", {"dump", "{docs}/doc.tif", "1", "{docs}/out.bin"}, {"out.bin"}},
    {"dump_over_a_file", {"dump", "{docs}/doc.tif", "1", "{docs}/old.bin"}, {"old.bin"}},
};

void PrintTo(const Placing &c, std::ostream *os) { *os << c.name; }

class Placed : public ::testing::TestWithParam<Placing> {};

TEST_P(Placed, EachFileIsFlushedBeforeItTakesItsNameAndItsDirectoryAfter) {
  Scratch scratch("tool_order");
  make_documents(scratch);
  Fault record;
  record.log = true;
  const faults::Run run = scratch.Zemtiff(scratch.Expand(GetParam().args), record);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Call> calls = read_log(scratch.log());
  const std::string folder = scratch.docs().string();
  for (const std::string &name : GetParam().named) {
    SCOPED_TRACE(name);
    const std::string target = (scratch.docs() / name).string();
    // The call that gave the file its name (the last rename or link onto
    // it), and the names the file had before, back to the first.
    size_t named = calls.size();
    for (size_t k = 0; k < calls.size(); ++k) {
      if ((calls[k].name == "rename" || calls[k].name == "link") && calls[k].to == target) named = k;
    }
    ASSERT_LT(named, calls.size()) << "nothing renamed or linked onto it";
    std::set<std::string> names = {calls[named].from};
    for (size_t k = named; k-- > 0;) {
      if ((calls[k].name == "rename" || calls[k].name == "link") && names.count(calls[k].to)) {
        names.insert(calls[k].from);
      }
    }
    const std::string &file = calls[named].from;
    size_t lastWrite = 0, flush = calls.size(), directoryFlush = calls.size();
    for (size_t k = 0; k < named; ++k) {
      if (is_write(calls[k].name) && names.count(calls[k].from)) lastWrite = k;
      // A flush of the whole file system (split's, for all its parts) holds it too.
      if ((calls[k].name == "fsync" && names.count(calls[k].from)) || calls[k].name == "syncfs") flush = k;
    }
    for (size_t k = named + 1; k < calls.size() && directoryFlush == calls.size(); ++k) {
      if (calls[k].name == "fsync" && calls[k].from == folder) directoryFlush = k;
    }
    EXPECT_LT(flush, named) << file << " is not flushed before it takes its name";
    EXPECT_GT(flush, lastWrite) << file << " is written after its flush";
    EXPECT_LT(directoryFlush, calls.size()) << "the directory is not flushed after the name is given";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, Placed, ::testing::ValuesIn(kPlacings),
                         [](const auto &info) { return std::string(info.param.name); });

// Split makes every part before it puts the first in place, each written
// once under its temporary name and renamed into place. Failing the rename
// that puts a later part in place leaves no part and no temporary file, and
// says which part failed.
class SplitLastPart : public ::testing::TestWithParam<int> {};

TEST_P(SplitLastPart, FailingLeavesNoPart) {
  Scratch scratch("tool_split_last");
  make_documents(scratch);
  const std::vector<std::string> args = scratch.Expand({"split", "{docs}/doc.tif", "{docs}/part"});
  Fault renames;
  renames.calls = "rename";
  const faults::Run clean = scratch.Zemtiff(args, renames);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_EQ(clean.calls, 3) << "one rename that puts each of the three parts in place, and no other";
  scratch.Clear();
  make_documents(scratch);
  renames.at = GetParam();
  const faults::Run run = scratch.Zemtiff(args, renames);
  EXPECT_TRUE(run.fired);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("part000" + std::to_string(GetParam()) + ".tif"), std::string::npos) << run.err;
  EXPECT_EQ(faults::Entries(scratch.docs()), (std::vector<std::string>{"doc.tif", "old.bin"}));
  EXPECT_EQ(faults::Entries(scratch.temp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Renames, SplitLastPart, ::testing::Values(2, 3), [](const auto &info) {
  return info.param == 3 ? std::string("putting_the_last_in_place") : std::string("putting_the_second_in_place");
});

// Split claims the temporary names of all its parts with one claim: a split
// killed once its parts are made leaves them under names of one salt, which
// the next command writing into that folder removes.
TEST(SplitBatch, AKilledSplitLeavesItsPartsUnderOneClaimForTheNextRunToSweep) {
  Scratch scratch("tool_split_killed");
  make_documents(scratch);
  Fault firstRename;
  firstRename.calls = "rename";
  firstRename.at = 1;
  firstRename.kill = true;
  const faults::Run killed = scratch.Zemtiff(scratch.Expand({"split", "{docs}/doc.tif", "{docs}/part"}), firstRename);
  ASSERT_TRUE(killed.killed) << killed.err;
  std::set<std::string> salts;
  size_t waiting = 0;
  for (const std::string &name : faults::Entries(scratch.docs())) {
    if (!platform::is_temp_name_beside(name)) continue;
    EXPECT_EQ(name.rfind(".part000", 0), 0u) << name;
    salts.insert(platform::temp_salt_of(name));
    ++waiting;
  }
  EXPECT_EQ(waiting, 3u) << "every part was made before the first rename";
  EXPECT_EQ(salts.size(), 1u) << "the parts' names belong to one claim";

  const faults::Run next = scratch.Zemtiff(scratch.Expand({"split", "{docs}/doc.tif", "{docs}/again"}));
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(faults::Entries(scratch.docs()), (std::vector<std::string>{"again0001.tif", "again0002.tif",
                                                                       "again0003.tif", "doc.tif", "old.bin"}));
}

// Two splits into one folder at once: each sweeps the folder while the other
// holds its parts under temporary names, and neither takes the other's.
TEST(SplitBatch, TwoSplitsIntoOneFolderAtOnceEachPutEveryPart) {
  constexpr int kPages = 400;
  constexpr int kRounds = 3;
  Scratch scratch("tool_split_together");
  std::vector<oracle::LibtiffPage> pages;
  for (int p = 1; p <= kPages; ++p) pages.push_back({8, 1, {std::vector<uint8_t>(8, static_cast<uint8_t>(p))}, "page"});
  const std::string doc = (scratch.docs() / "doc.tif").string();
  ASSERT_TRUE(oracle::WriteLibtiffDocument(doc, pages, false));
  const fs::path parts = scratch.docs() / "parts";
  const fs::path solo = scratch.docs() / "solo";
  fs::create_directories(solo);
  const fs::path runs[] = {tooltest::MakeScratch("tool_split_together_a"), tooltest::MakeScratch("tool_split_together_b")};
  ASSERT_EQ(tooltest::Zemtiff({"split", doc, (solo / "p").string()}, runs[0]).exitCode, 0);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(parts);
    fs::create_directories(parts);
    tooltest::ToolRun results[2];
    std::thread a([&] { results[0] = tooltest::Zemtiff({"split", doc, (parts / "a").string()}, runs[0]); });
    std::thread b([&] { results[1] = tooltest::Zemtiff({"split", doc, (parts / "b").string()}, runs[1]); });
    a.join();
    b.join();
    for (const tooltest::ToolRun &r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> names = faults::Entries(parts);
    EXPECT_EQ(names.size(), size_t{2 * kPages});
    for (const std::string &name : names) {
      EXPECT_FALSE(platform::is_temp_name_beside(name)) << name;
      EXPECT_EQ(tooltest::ReadFileBytes(parts / name), tooltest::ReadFileBytes(solo / ("p" + name.substr(1))))
          << name;
    }
  }
  for (const fs::path &run : runs) fs::remove_all(run);
}

}  // namespace
