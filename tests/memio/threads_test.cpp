// The memory module's documents are shared by every thread of the process:
// threads writing their own documents and their own parts of one shared
// document at the same time each find exactly their bytes afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/modules.h"
#include "platform/text.h"
#include "zemramn.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;
constexpr uint32_t kPart = 64;  // bytes of the shared document each thread owns

const IOFns *load_module_table() {
  platform::Module *module = platform::module_load_path(std::string(ZEM_BUILD_DIR) + "/libzemramn.so");
  auto get = reinterpret_cast<decltype(&RIOGetIOFuncsW)>(platform::module_entry(module, "RIOGetIOFuncsW"));
  return get == nullptr ? nullptr : get();
}

std::u16string name(const std::string &leaf) {
  return platform::ansi_to_utf16("mem:threads-" + std::to_string(getpid()) + "-" + leaf);
}

// One thread's work; false at the first result that is not what it should be.
bool work(const IOFns &io, int thread) {
  const std::u16string own = name("own-" + std::to_string(thread)), shared = name("shared");
  const int32_t mine = io.create(own.c_str(), 0, 0, nullptr, 0);
  const int32_t part = io.open(shared.c_str(), 0, 0, nullptr, 2);
  if (mine <= 0 || part <= 0) return false;
  const std::string bytes(kPart, static_cast<char>('a' + thread));
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok = io.write(mine, bytes.data(), kPart) == 0 &&
         io.seek(part, static_cast<int32_t>(kPart) * thread, 0) == static_cast<int32_t>(kPart) * thread &&
         io.write(part, bytes.data(), kPart) == 0;
  }
  std::string back(kPart * kRounds, '\0');
  ok = ok && io.seek(mine, 0, 0) == 0 && io.read(mine, back.data(), kPart * kRounds) == int32_t{kPart * kRounds} &&
       back == std::string(kPart * kRounds, bytes[0]);
  ok = io.close(mine) == 0 && io.close(part) == 0 && io.remove(own.c_str(), 0) == 0 && ok;
  return ok;
}

TEST(MemioThreads, EachThreadFindsItsOwnBytes) {
  const IOFns *io = load_module_table();
  ASSERT_NE(io, nullptr);
  const std::u16string shared = name("shared");
  const int32_t created = io->create(shared.c_str(), 0, 0, nullptr, 0);
  ASSERT_GT(created, 0);
  ASSERT_EQ(io->close(created), 0);

  std::vector<char> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = work(*io, t) ? 1 : 0; });
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], 1) << "thread " << t;

  const int32_t reader = io->open(shared.c_str(), 0, 0, nullptr, 0);
  ASSERT_GT(reader, 0);
  std::string whole(kPart * kThreads + 1, '\0');
  ASSERT_EQ(io->read(reader, whole.data(), static_cast<uint32_t>(whole.size())), int32_t{kPart * kThreads});
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(whole.substr(kPart * t, kPart), std::string(kPart, static_cast<char>('a' + t))) << "part " << t;
  }
  EXPECT_EQ(io->close(reader), 0);
  EXPECT_EQ(io->remove(shared.c_str(), 0), 0);
}

}  // namespace
