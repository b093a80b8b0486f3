// The power-cut model on records made by hand: which states each model
// gives an epoch, how flushes split a record into epochs, when a rename
// lasts, and how a large epoch is sampled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crash_states.h"

namespace {

using powercut::Bytes;
using powercut::Call;
using Kind = Call::Kind;

// The three share a device and differ by inode. The folder has an identity of its own because a
// flush of it is what makes a rename last.
const platform::FileIdentity kDocument{1, 10};
const platform::FileIdentity kCopy{1, 11};
const platform::FileIdentity kFolder{1, 12};
const std::string kPath = "/docs/doc.tif";

Call write(uint64_t offset, Bytes bytes, platform::FileIdentity file = kDocument) {
  Call call;
  call.kind = Kind::Write;
  call.file = file;
  call.offset = offset;
  call.bytes = std::move(bytes);
  return call;
}

// The new size travels in offset, where the model reads it.
Call truncate(uint64_t size) {
  Call call;
  call.kind = Kind::Truncate;
  call.file = kDocument;
  call.offset = size;
  return call;
}

Call flush(platform::FileIdentity file = kDocument) {
  Call call;
  call.kind = Kind::Flush;
  call.file = file;
  return call;
}

// Record counts this rename because its target equals kPath, and flush(kFolder) makes it last
// because the directory matches.
Call rename_onto_document(platform::FileIdentity moved) {
  Call call;
  call.kind = Kind::Rename;
  call.file = moved;
  call.directory = kFolder;
  call.to = kPath;
  return call;
}

// The pointers lead into `calls`, which must stay alive and unchanged while a model runs.
std::vector<const Call *> pointers(const std::vector<Call> &calls) {
  std::vector<const Call *> out;
  for (const Call &call : calls) out.push_back(&call);
  return out;
}

// The distinct states a model gives.
template <typename Model>
std::vector<Bytes> states_of(Model model, const Bytes &base, const std::vector<Call> &pending,
                             const powercut::Bounds &bounds = {}) {
  // A model may emit the same bytes more than once, so repeats are dropped here and the tests can
  // count distinct contents. The order of first arrival is kept.
  std::vector<Bytes> states;
  model(base, pointers(pending), bounds, [&](const Bytes &bytes, const std::string &) {
    if (std::find(states.begin(), states.end(), bytes) == states.end()) states.push_back(bytes);
  });
  return states;
}

std::vector<Bytes> subset_states(const Bytes &base, const std::vector<Call> &pending,
                                 const powercut::Bounds &bounds = {}) {
  return states_of(powercut::SubsetStates, base, pending, bounds);
}

std::vector<Bytes> sector_states(const Bytes &base, const std::vector<Call> &pending) {
  return states_of(powercut::SectorStates, base, pending);
}

// Drops no repeats itself: EnumerateCrashStates lists each content once, so the size can be
// compared directly.
std::vector<Bytes> record_states(const std::vector<Call> &record, const Bytes &before) {
  std::vector<Bytes> states;
  for (const powercut::CrashState &state : powercut::EnumerateCrashStates(record, kDocument, kPath, before).states)
    states.push_back(state.bytes);
  return states;
}

bool holds(const std::vector<Bytes> &states, const Bytes &bytes) {
  return std::find(states.begin(), states.end(), bytes) != states.end();
}

// Builds expected contents by the model's own rule for writes, filling any gap with zeros. It
// takes base by value, so calls can be nested to lay one write over another.
Bytes with(Bytes base, uint64_t offset, const Bytes &bytes) {
  if (base.size() < offset + bytes.size()) base.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), base.begin() + static_cast<std::ptrdiff_t>(offset));
  return base;
}

// Three writes give 2 x 2 x 2 = 8 subsets, and each changes bytes of its own to non-zero values,
// so all eight contents differ.
TEST(SubsetModel, EverySubsetOfWritesThatDoNotOverlap) {
  const Bytes base(1024, 0);
  const std::vector<Call> pending = {write(0, {1, 1}), write(600, {2, 2}), write(1000, {3, 3})};
  const std::vector<Bytes> states = subset_states(base, pending);
  EXPECT_EQ(states.size(), 8u);
  EXPECT_TRUE(holds(states, base));
  EXPECT_TRUE(holds(states, with(base, 1000, {3, 3})));
  EXPECT_TRUE(holds(states, with(with(base, 0, {1, 1}), 1000, {3, 3})));
}

// The four subsets give five contents, because the full one is applied both ways and bytes 4 to 7
// show which write came last.
TEST(SubsetModel, OverlappingWritesInEitherOrder) {
  const Bytes base(16, 0);
  const Bytes a(8, 0xA), b(8, 0xB);
  const std::vector<Bytes> states = subset_states(base, {write(0, a), write(4, b)});
  EXPECT_EQ(states.size(), 5u);
  EXPECT_TRUE(holds(states, with(with(base, 0, a), 4, b)));
  EXPECT_TRUE(holds(states, with(with(base, 4, b), 0, a))) << "the earlier write reaching the disk last";
}

TEST(SubsetModel, GroupsOfManyOverlappingWritesGetSomeOrders) {
  std::vector<Call> pending;
  // The writes run from [1, 9) to [6, 14), so all six overlap one another and form a single group,
  // too large for every order.
  for (uint8_t k = 1; k <= 6; ++k) pending.push_back(write(k, Bytes(8, k)));
  powercut::Bounds bounds;
  bounds.ordersPerSubset = 1000;
  std::vector<std::string> whole;
  powercut::SubsetStates(Bytes(16, 0), pointers(pending), bounds, [&](const Bytes &, const std::string &how) {
    // Six "#" marks pick out the subset that applied all the writes. The raised cap keeps the
    // number of orders from being limited by the bounds.
    if (std::count(how.begin(), how.end(), '#') == 6) whole.push_back(how);
  });
  // Log order, reversed, and each of the first five moved last.
  EXPECT_EQ(whole.size(), 7u);
  EXPECT_EQ(whole.front(), "applied #0 #1 #2 #3 #4 #5");
  EXPECT_NE(std::find(whole.begin(), whole.end(), "applied #5 #4 #3 #2 #1 #0"), whole.end());
}

TEST(SubsetModel, WritePastTheEndExtendsWithZerosAndTruncationCuts) {
  const Bytes base(100, 7);
  // The write either is missing, leaving 100 bytes, or is applied, giving 1504 bytes with zeros
  // between 100 and 1500.
  const std::vector<Bytes> grown = subset_states(base, {write(1500, {9, 9, 9, 9})});
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_TRUE(holds(grown, with(base, 1500, {9, 9, 9, 9})));
  const std::vector<Bytes> cut = subset_states(base, {truncate(40)});
  EXPECT_TRUE(holds(cut, Bytes(40, 7)));
  EXPECT_TRUE(holds(cut, base));
}

TEST(SubsetModel, LargeEpochsAreSampledTheSameWayEveryTime) {
  std::vector<Call> pending;
  // Twenty writes exceed the default limit of ten, so the epoch is sampled. They lie four bytes
  // apart and never overlap, which leaves one order per subset.
  for (uint64_t k = 0; k < 20; ++k) pending.push_back(write(k * 4, {static_cast<uint8_t>(k + 1)}));
  const Bytes base(80, 0);
  std::vector<Bytes> first, second;
  // Keeps every emission, repeats included, so comparing the two runs also compares their order.
  const auto collect = [&](std::vector<Bytes> *into) {
    return powercut::SubsetStates(base, pointers(pending), {},
                                  [&](const Bytes &bytes, const std::string &) { into->push_back(bytes); });
  };
  EXPECT_TRUE(collect(&first));
  EXPECT_TRUE(collect(&second));
  EXPECT_EQ(first, second);
  EXPECT_LT(first.size(), 1u << 20);
  EXPECT_TRUE(holds(first, base));
  Bytes all = base;
  for (const Call &call : pending) all = with(all, call.offset, call.bytes);
  EXPECT_TRUE(holds(first, all));
  // Write 0 alone must be there, since the sample holds every subset of one.
  EXPECT_TRUE(holds(first, with(base, 0, {1})));
}

TEST(SectorModel, AWriteAcrossASectorBoundaryTears) {
  const Bytes base(1024, 0);
  const Bytes link = {1, 2, 3, 4};
  // Bytes 510 and 511 fall in sector 0, 512 and 513 in sector 1. Each sector has two versions,
  // which gives 2 x 2 = 4 states, two of them torn.
  const std::vector<Bytes> states = sector_states(base, {write(510, link)});
  EXPECT_EQ(states.size(), 4u);
  EXPECT_TRUE(holds(states, with(base, 510, {1, 2})));
  EXPECT_TRUE(holds(states, with(base, 512, {3, 4})));
  EXPECT_EQ(subset_states(base, {write(510, link)}).size(), 2u) << "whole writes alone never tear";
}

TEST(SectorModel, EachSectorHoldsOneOfItsVersions) {
  const Bytes base(1024, 0);
  // Sector 1 has three versions (durable, after the second write, after the
  // third), sector 0 two.
  const std::vector<Call> pending = {write(0, {1}), write(600, {2}), write(1000, {3})};
  // Two versions of sector 0 times three of sector 1 make six states. The last version of sector 1
  // holds both the 2 and the 3.
  const std::vector<Bytes> states = sector_states(base, pending);
  EXPECT_EQ(states.size(), 6u);
  EXPECT_TRUE(holds(states, with(base, 600, {2})));
  EXPECT_FALSE(holds(states, with(base, 1000, {3}))) << "sector 1 never held the third write without the second";
}

TEST(SectorModel, TheFileEndsAfterItsLastSectorThatHoldsAnything) {
  const Bytes base(100, 7);
  // Sectors 0, 1 and 2 have two versions each, but the eight combinations collapse to four
  // contents. Once a higher sector holds something, those below read as zeros past byte 100
  // whichever version they have.
  const std::vector<Bytes> states = sector_states(base, {write(1500, {9, 9, 9, 9})});
  EXPECT_TRUE(holds(states, base));
  EXPECT_TRUE(holds(states, with(base, 1500, {9, 9, 9, 9})));
  // The sectors between the old end and the write came to hold zeros; any
  // of them may have reached the disk without the others, and those below
  // the last one that did read as zeros as well.
  EXPECT_EQ(states.size(), 4u);
  for (const Bytes &state : states) {
    EXPECT_TRUE(state.size() == 100 || state.size() == 512 || state.size() == 1024 || state.size() == 1504)
        << state.size();
    EXPECT_EQ(Bytes(state.begin(), state.begin() + 100), base);
    // All bytes past the first 100 are zeros except the four nines: the 1504-byte state has 1500 -
    // 100 = 1400 of them.
    EXPECT_EQ(std::count(state.begin() + 100, state.end(), 0),
              static_cast<std::ptrdiff_t>(std::min<size_t>(state.size(), 1500) - 100));
  }
}

TEST(Record, FlushesSplitItIntoEpochs) {
  const Bytes before(64, 0);
  const Bytes a = {1, 1, 1, 1}, b = {2, 2, 2, 2};
  // The second epoch starts from bytes that already hold a, so no state can show b without it.
  const std::vector<Call> record = {write(0, a), flush(), write(32, b)};
  const std::vector<Bytes> states = record_states(record, before);
  EXPECT_TRUE(holds(states, before));
  EXPECT_TRUE(holds(states, with(before, 0, a)));
  EXPECT_TRUE(holds(states, with(with(before, 0, a), 32, b)));
  EXPECT_FALSE(holds(states, with(before, 32, b))) << "the second write with the first lost across a flush";
  const powercut::CrashStates crashes = powercut::EnumerateCrashStates(record, kDocument, kPath, before);
  // Nothing flushes b, so the durable content stops at a while the final one has both.
  EXPECT_EQ(crashes.durable, with(before, 0, a));
  EXPECT_EQ(crashes.final, with(with(before, 0, a), 32, b));
}

TEST(Record, ARenameLastsOnceItsFolderIsFlushed) {
  const Bytes before(64, 5);
  const Bytes copy(48, 6);
  // The copy is flushed before the rename, so whenever the path may name it, all of its bytes are
  // durable. That leaves only the old content and the whole copy.
  std::vector<Call> record = {write(0, copy, kCopy), flush(kCopy), rename_onto_document(kCopy), flush(kFolder)};
  std::vector<Bytes> states = record_states(record, before);
  EXPECT_EQ(states.size(), 2u);
  EXPECT_TRUE(holds(states, before));
  EXPECT_TRUE(holds(states, copy));
  EXPECT_EQ(powercut::EnumerateCrashStates(record, kDocument, kPath, before).durable, copy);

  // Without the folder's flush the path may still name the document, so the durable content falls
  // back to the old bytes while the final one stays the copy.
  record.pop_back();
  EXPECT_EQ(powercut::EnumerateCrashStates(record, kDocument, kPath, before).durable, before)
      << "nothing says the rename lasted";
  EXPECT_EQ(powercut::EnumerateCrashStates(record, kDocument, kPath, before).final, copy);
}

TEST(Record, ACopyRenamedBeforeItsFlushMayShowEmpty) {
  const Bytes before(64, 5);
  const Bytes copy(48, 6);
  // The folder's flush makes the name last one call before the copy's own flush. Just before that
  // flush the path names only the copy, whose single write is still pending, so the empty subset
  // shows an empty file.
  const std::vector<Call> record = {write(0, copy, kCopy), rename_onto_document(kCopy), flush(kFolder), flush(kCopy)};
  const std::vector<Bytes> states = record_states(record, before);
  EXPECT_TRUE(holds(states, Bytes{})) << "the new name on a file whose bytes never reached the disk";
  EXPECT_TRUE(holds(states, copy));
}

}  // namespace
