// The loop guard's set of offsets against std::set, through growth,
// collisions and removals that shift probe runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

#include "document/offset_set.h"

namespace {

TEST(OffsetSet, AnswersAsAnOrderedSet) {
  OffsetSet set;
  std::set<uint32_t> expected;
  std::mt19937 random(7);
  // Few distinct values, many of them multiples of a power of two, so that
  // runs form and removals meet them.
  std::uniform_int_distribution<uint32_t> value(0, 3000);
  for (int step = 0; step < 200000; ++step) {
    const uint32_t v = value(random) * 4096u;
    if (random() % 3 == 0) {
      set.erase(v);
      expected.erase(v);
    } else {
      set.insert(v);
      expected.insert(v);
    }
    if (step % 997 == 0) {
      for (uint32_t probe = 0; probe <= 3000; ++probe)
        ASSERT_EQ(set.contains(probe * 4096u), expected.count(probe * 4096u) == 1) << probe << " at step " << step;
    }
  }
  for (uint32_t probe = 0; probe <= 3000; ++probe)
    EXPECT_EQ(set.contains(probe * 4096u), expected.count(probe * 4096u) == 1);
  EXPECT_FALSE(set.contains(1));
}

TEST(OffsetSet, ZeroIsAValueLikeAnyOther) {
  OffsetSet set;
  EXPECT_FALSE(set.contains(0));
  set.insert(0);
  EXPECT_TRUE(set.contains(0));
  EXPECT_FALSE(set.contains(8));
  set.erase(0);
  EXPECT_FALSE(set.contains(0));
}

}  // namespace
