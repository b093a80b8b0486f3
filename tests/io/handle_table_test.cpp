// Handles looked up without a lock while other threads add and remove
// theirs: every live handle finds its own record, and a removed one finds
// nothing, whatever reused its slot since.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "io/handle_table.h"
#include "io/io_file.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2000;
constexpr int kHeld = 8;

TEST(HandleTable, LookupsUnderConcurrentAddsAndRemovesFindOnlyTheirOwnRecord) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong] {
      IOFile records[kHeld];
      int32_t handles[kHeld] = {};
      std::vector<int32_t> removed;
      for (int round = 0; round < kRounds; ++round) {
        const int k = round % kHeld;
        if (handles[k] != 0) {
          HandleTableRemove(handles[k]);
          removed.push_back(handles[k]);
        }
        handles[k] = HandleTableAdd(&records[k]);
        if (handles[k] <= 0) {
          wrong.fetch_add(1);
          return;
        }
        for (int j = 0; j < kHeld; ++j) {
          if (handles[j] != 0 && HandleTableLookup(handles[j]) != &records[j]) wrong.fetch_add(1);
        }
        for (size_t r = removed.size() > 16 ? removed.size() - 16 : 0; r < removed.size(); ++r) {
          if (HandleTableLookup(removed[r]) != nullptr) wrong.fetch_add(1);
        }
      }
      for (int32_t handle : handles) HandleTableRemove(handle);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(HandleTable, HandlesOutsideTheTableFindNothing) {
  for (int32_t handle : {0, -1, -0x7FFFFFFF, 0x7FFFFFFF, 0x000FFFFF, 0x00100000}) {
    EXPECT_EQ(HandleTableLookup(handle), nullptr) << handle;
  }
}

}  // namespace
