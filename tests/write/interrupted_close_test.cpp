// A page close cut short at any call of its own, by one failing read, write
// or seek, or by a process killed there (every write from the n-th on lost),
// leaves the document exactly as it was or exactly as a close that ran
// through leaves it, as libtiff reads it; a reported failure always leaves
// it as it was. A handle of its own on the bytes then finds the chain that
// the handle of the close holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "edit_fixture.h"

namespace {

using oracle::DocumentState;
using oracle::PageState;

const char *const kNewPageText = "a page of its own";
const char *const kFreshName = "fresh.tif";

// What the close under test finishes: a new page opened with `mode`, or a
// read page given `edit`, which libtiff should then see as `expect` says.
struct Operation {
  const char *name;
  int32_t page;
  uint32_t mode;
  std::function<void(TiffPage *)> edit;
  std::function<void(PageState &)> expect;
};

Operation TextEdit(const char *name, int32_t page, uint32_t id, const std::string &text) {
  return {name, page, kPageModeRead, [=](TiffPage *p) { SetText(p, id, text); },
          [=](PageState &state) { state.tags[id] = text; }};
}

Operation NewPage(const char *name, int32_t page, uint32_t mode) { return {name, page, mode, nullptr, nullptr}; }

const std::string kBeyondTheReserve(400, 'r');

std::vector<Operation> Operations() {
  const uint32_t resolution[2] = {150, 1};
  return {
      NewPage("append", kSourcePages + 1, kPageModeInsert),
      NewPage("insert_first", 1, kPageModeInsert),
      NewPage("insert_middle", 2, kPageModeInsert),
      NewPage("replace_middle", 2, kPageModeReplace),
      TextEdit("longer_text", 2, tiff::kTagImageDescription,
               "the second page, described at a length its old place cannot hold"),
      TextEdit("text_beyond_the_reserve", 2, tiff::kTagImageDescription, kBeyondTheReserve),
      TextEdit("shorter_text", 2, tiff::kTagImageDescription, "second"),
      TextEdit("inline_text", 2, tiff::kTagImageDescription, "2nd"),
      TextEdit("artist_added_to_the_first", 1, tiff::kTagArtist, "someone"),
      {"x_resolution", 2, kPageModeRead,
       [=](TiffPage *p) {
         ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagXResolution), 0, ZEMT_TYPE_RATIONAL,
                                    1, resolution),
                   0);
       },
       [](PageState &state) { state.tags[tiff::kTagXResolution] = "150"; }},
      {"orientation", 2, kPageModeRead,
       [](TiffPage *p) { ASSERT_EQ(ZemtTagSetLong(ZemtTagListFind(ZemTiffPageTags(p), tiff::kTagOrientation), 3), 0); },
       [](PageState &state) { state.tags[tiff::kTagOrientation] = "3"; }},
  };
}

// One close as the test ran it.
struct CloseRun {
  int32_t rc = 0;
  memio::CallCounts calls;
  std::vector<uint8_t> before, after;  // the document's bytes around the close
  std::vector<uint32_t> offsets, entryCounts;
};

// A failure armed for the close: the n-th call of `op`, and with `sticky`
// every later one too.
struct Fault {
  memio::Op op;
  int n;
  bool sticky;
};

int32_t CodeOf(memio::Op op) {
  switch (op) {
    case memio::Op::Read: return kErrReadFailed;
    case memio::Op::Seek: return kErrSeekFailed;
    default: return kErrDiskFull;
  }
}

std::string Describe(const Fault &fault) {
  const char *op = fault.op == memio::Op::Read ? "read" : fault.op == memio::Op::Seek ? "seek" : "write";
  return std::string(fault.sticky ? "every write from " : "") + op + " " + std::to_string(fault.n);
}

class InterruptedClose : public EditTest, public ::testing::WithParamInterface<std::tuple<Operation, Source, Layout>> {
 protected:
  const Operation &op() const { return std::get<0>(GetParam()); }
  const Source &source() const { return std::get<1>(GetParam()); }
  const Layout &layout() const { return std::get<2>(GetParam()); }

  // The page the close under test closes, opened and prepared.
  TiffPage *Prepare() {
    TiffPage *page = OpenPage(op().page, op().mode);
    if (page == nullptr) return nullptr;
    if (op().mode == kPageModeRead) {
      op().edit(page);
      return page;
    }
    SetLong(page, tiff::kTagImageWidth, 16);
    SetLong(page, tiff::kTagBitsPerSample, 8);
    SetText(page, tiff::kTagImageDescription, kNewPageText);
    const std::vector<uint8_t> strip = NewStrip();
    EXPECT_EQ(ZemTiffPageWrite(page, strip.data(), static_cast<uint32_t>(strip.size())),
              static_cast<int32_t>(strip.size()));
    return page;
  }

  static std::vector<uint8_t> NewStrip() { return Pattern(48, 0x40); }

  CloseRun Close(const Fault *fault) {
    CloseRun run;
    EXPECT_NO_FATAL_FAILURE(OpenSource(layout().reserve));
    TiffPage *page = Prepare();
    EXPECT_NE(page, nullptr);
    run.before = Bytes();
    memio::ResetCounts();
    if (fault != nullptr) memio::Fail(fault->op, fault->n, CodeOf(fault->op), fault->sticky);
    run.rc = page == nullptr ? -1 : ZemTiffPageClose(page);
    run.calls = memio::Counts();
    memio::ClearFaults();
    run.after = Bytes();
    run.offsets = Offsets();
    run.entryCounts = EntryCounts();
    return run;
  }

  // The index a handle of its own builds from the bytes, walking the whole chain.
  void FreshIndex(const std::vector<uint8_t> &bytes, std::vector<uint32_t> *offsets, std::vector<uint32_t> *counts) {
    memio::Put(kFreshName, bytes);
    TiffDoc *fresh = nullptr;
    ASSERT_EQ(ZemTiffNew(&fresh), 0);
    ASSERT_EQ(memio::Install(fresh), 0);
    ZemtTag *path = ZemtTagListFind(ZemTiffDocTags(fresh), kPropPath);
    EXPECT_EQ(ZemtTagSetValues(path, 0, ZEMT_TYPE_ASCII, 0, kFreshName), 0);
    EXPECT_EQ(ZemTiffDocOpen(fresh), 0);
    EXPECT_GE(ZemTiffDocPageCount(fresh), 0);
    *offsets = Values(fresh->ifdOffsets);
    *counts = Values(fresh->ifdEntryCounts);
    ZemTiffDocClose(fresh);
    ZemTiffFree(fresh);
  }

  // The handle's index is a prefix of what the bytes say: it may not have
  // walked the whole chain, but what it holds is true.
  void ExpectIndexMatchesBytes(const CloseRun &run) {
    std::vector<uint32_t> offsets, counts;
    ASSERT_NO_FATAL_FAILURE(FreshIndex(run.after, &offsets, &counts));
    ASSERT_LE(run.offsets.size(), offsets.size());
    ASSERT_LE(run.entryCounts.size(), counts.size());
    EXPECT_TRUE(std::equal(run.offsets.begin(), run.offsets.end(), offsets.begin())) << "directory offsets";
    EXPECT_TRUE(std::equal(run.entryCounts.begin(), run.entryCounts.end(), counts.begin())) << "entry counts";
  }

  // The pages a clean close leaves: the edit made, or the new page where
  // its mode puts it.
  void ExpectCleanResult(const DocumentState &before, const DocumentState &after) {
    std::vector<PageState> expected = before.pages, actual = after.pages;
    const auto at = static_cast<size_t>(std::min(op().page, kSourcePages + 1) - 1);
    if (op().mode == kPageModeRead) {
      op().expect(expected.at(at));
    } else {
      ASSERT_LT(at, actual.size());
      EXPECT_EQ(actual[at].pieces, std::vector<std::vector<uint8_t>>{NewStrip()});
      EXPECT_EQ(actual[at].tags[tiff::kTagImageDescription], kNewPageText);
      actual.erase(actual.begin() + static_cast<long>(at));
      if (op().mode == kPageModeReplace) expected.erase(expected.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(actual == expected) << oracle::DescribeState(after);
  }

  void ExpectSoundOutcome(const Fault &fault, const CloseRun &run, const DocumentState &before,
                          const DocumentState &after) {
    SCOPED_TRACE(Describe(fault));
    if (fault.op == memio::Op::Write) {
      EXPECT_EQ(run.rc, CodeOf(fault.op)) << "every write of the close is needed";
    }
    const DocumentState state = StateOf(run.after);
    EXPECT_TRUE(state.messages.empty()) << oracle::DescribeState(state);
    if (run.rc == 0) {
      EXPECT_TRUE(state == after) << "reported success, but\n" << oracle::DescribeState(state);
    } else {
      EXPECT_TRUE(state == before) << "reported " << run.rc << ", but\n" << oracle::DescribeState(state);
    }
    ExpectIndexMatchesBytes(run);
  }
};

TEST_P(InterruptedClose, LeavesTheDocumentAsItWasOrAsItShouldBe) {
  ASSERT_NO_FATAL_FAILURE(MakeSource(layout().big(), source()));
  const CloseRun clean = Close(nullptr);
  ASSERT_EQ(clean.rc, 0) << doc->lastError;
  const DocumentState before = StateOf(clean.before), after = StateOf(clean.after);
  ASSERT_TRUE(before.opened && before.messages.empty()) << oracle::DescribeState(before);
  ASSERT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
  ASSERT_FALSE(after == before) << "the close changed nothing libtiff sees";
  ExpectCleanResult(before, after);
  ExpectIndexMatchesBytes(clean);
  ASSERT_GT(clean.calls.write, 0);

  std::vector<Fault> faults;
  for (int n = 1; n <= clean.calls.read; ++n) faults.push_back({memio::Op::Read, n, false});
  for (int n = 1; n <= clean.calls.write; ++n) faults.push_back({memio::Op::Write, n, false});
  for (int n = 1; n <= clean.calls.seek; ++n) faults.push_back({memio::Op::Seek, n, false});
  for (int n = 1; n <= clean.calls.write; ++n) faults.push_back({memio::Op::Write, n, true});
  for (const Fault &fault : faults) {
    const CloseRun run = Close(&fault);
    ASSERT_NO_FATAL_FAILURE(ExpectSoundOutcome(fault, run, before, after));
  }
}

INSTANTIATE_TEST_SUITE_P(Close, InterruptedClose,
                         ::testing::Combine(::testing::ValuesIn(Operations()), ::testing::ValuesIn(kSources),
                                            AllLayouts()),
                         fixtures::ParamName());

}  // namespace
