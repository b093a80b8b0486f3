// The entry table the setup entries hand to a host.
#include <gtest/gtest.h>

#include <vector>

#include "zemiftif.h"

namespace {

// These tests hand the setup entries a table prefilled with a sentinel and then check which slots
// were overwritten. ZemIFSetup is tried once, and ZemIFSetupEx with a range of slot counts. Both
// paths end in expect_table, which compares written slots with the entry points listed in slot
// order and the remaining slots with the sentinel.
ZemIFProc proc(void *p) { return reinterpret_cast<ZemIFProc>(p); }
template <typename Fn>
ZemIFProc proc_of(Fn fn) {
  return reinterpret_cast<ZemIFProc>(fn);
}

// Only ever compared, never called. Being non-null, it also exposes a setup entry that clears a
// slot it should have left alone.
const ZemIFProc kSentinel = proc(reinterpret_cast<void *>(uintptr_t{0x5EE7}));
constexpr uint32_t kVersionSentinel = 0xDEADBEEF;
// Larger than the highest slot count tested, 100, so a stray write past the named slots still
// lands inside the vector, where expect_table sees it.
constexpr size_t kHostSlots = 110;

// What each named slot must hold, in slot order.
std::vector<ZemIFProc> expected_slots() {
  // The position in this list is the slot number, so the order matters: the last three entries are
  // slots 23, 24 and 25.
  return {proc_of(&ZemTiffNew),
          proc_of(&ZemTiffNew2),
          proc_of(&ZemTiffFree),
          proc_of(&ZemTiffError),
          proc_of(&ZemTiffDocOpen),
          proc_of(&ZemTiffDocClose),
          proc_of(&ZemTiffDocTags),
          proc_of(&ZemTiffDocPageCount),
          proc_of(&ZemTiffDocPageCheck),
          proc_of(&ZemTiffDocPageMove),
          proc_of(&ZemTiffDocPageDelete),
          proc_of(&ZemTiffPageOpen),
          proc_of(&ZemTiffPageReset),
          proc_of(&ZemTiffPageClose),
          proc_of(&ZemTiffPageTags),
          proc_of(&ZemTiffPageRead),
          proc_of(&ZemTiffPageWrite),
          proc_of(&ZemTiffPageGetData),
          proc_of(&ZemTiffGetName),
          proc_of(&ZemTiffSetIOFns),
          proc_of(&ZemTiffGetIOFns),
          proc_of(&ZemTiffGetFormatCount),
          proc_of(&ZemTiffGetFormatName),
          proc_of(&ZemTiffGetIOFnsW),
          proc_of(&ZemTiffGetFormatNameW),
          proc_of(&ZemTiffSetIOFnsW)};
}

// Checks that every slot marked written holds its entry point and every other
// slot of the host's table still holds the sentinel.
void expect_table(const std::vector<ZemIFProc> &table, const std::vector<bool> &written) {
  std::vector<ZemIFProc> expected = expected_slots();
  for (size_t i = 0; i < table.size(); ++i) {
    // A slot beyond the end of written counts as untouched. Because expected is indexed only for
    // written slots, written must not hold true past slot 25.
    bool is_written = i < written.size() && written[i];
    if (is_written) {
      EXPECT_EQ(table[i], expected[i]) << "slot " << i;
    } else {
      EXPECT_EQ(table[i], kSentinel) << "slot " << i << " must stay untouched";
    }
  }
}

std::vector<bool> base_slots() { return std::vector<bool>(23, true); }

TEST(Setup, FillsTheTwentyThreeBaseSlotsAndVersion55) {
  std::vector<ZemIFProc> table(kHostSlots, kSentinel);
  uint32_t version = kVersionSentinel;
  EXPECT_EQ(ZemIFSetup(&version, table.data()), 0);
  EXPECT_EQ(version, 55u);
  expect_table(table, base_slots());
}

struct SlotCountCase {
  int32_t slotCount;
  bool slot23, slot24, slot25;
};

class SetupEx : public ::testing::TestWithParam<SlotCountCase> {};

TEST_P(SetupEx, WritesAnExtendedSlotOnlyWhenTheHostHasMoreThanItsNumber) {
  const SlotCountCase &c = GetParam();
  std::vector<ZemIFProc> table(kHostSlots, kSentinel);
  uint32_t version = kVersionSentinel;
  EXPECT_EQ(ZemIFSetupEx(&version, table.data(), c.slotCount), 0);
  EXPECT_EQ(version, 55u);
  // The flags are appended after the 23 base entries, so they land at indexes 23, 24 and 25.
  std::vector<bool> written = base_slots();
  written.push_back(c.slot23);
  written.push_back(c.slot24);
  written.push_back(c.slot25);
  expect_table(table, written);
}

// A slot is filled when slotCount exceeds its number: 24 fills slot 23 but not slot 24. Zero and
// negative counts still get the base slots.
INSTANTIATE_TEST_SUITE_P(SlotCounts, SetupEx,
                         ::testing::Values(SlotCountCase{-5, false, false, false},
                                           SlotCountCase{0, false, false, false},
                                           SlotCountCase{23, false, false, false},
                                           SlotCountCase{24, true, false, false}, SlotCountCase{25, true, true, false},
                                           SlotCountCase{26, true, true, true}, SlotCountCase{100, true, true, true}),
                         [](const auto &info) {
                           // Test names may not contain a minus sign, so -5 becomes "minus5".
                           int32_t n = info.param.slotCount;
                           return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n);
                         });

TEST(SetupEx, SetIOFnsWideIsTheSameEntryAsSetIOFns) {
  std::vector<ZemIFProc> table(kSlotCount, kSentinel);
  uint32_t version = 0;
  ASSERT_EQ(ZemIFSetupEx(&version, table.data(), kSlotCount), 0);
  EXPECT_EQ(table[kSlotSetIOFnsW], table[kSlotSetIOFns]);
  EXPECT_EQ(proc_of(&ZemTiffSetIOFnsW), proc_of(&ZemTiffSetIOFns));
}

}  // namespace
