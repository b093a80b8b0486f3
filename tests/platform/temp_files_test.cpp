// The files service's temporary files: a claimed name stays while its
// process lives, whatever file is put under it, and the next sweep removes
// it once the process is gone; a sweep takes nothing that is not plainly an
// abandoned temporary file of this user. A file written whole has no name
// until it is complete, and a killed writer leaves nothing. A device or a
// FIFO is written into where it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/param_names.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and small helpers to fill, read and list it, so that the
// outcome of a step is judged by the names left in the folder. Most tests follow one path:
// something is put under a temporary name, a sweep runs while it is held or protected, the hold
// ends, and a second sweep shows whether the name goes. Holders in other processes are forked
// children, which must be killed and reaped before the sweep that is expected to take their files.
// The later tests turn to files written whole, streams and link counts.
class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs going on side by side out of each other's folders.
    std::string leaf = std::string("zem-temp-") + info->name() + "-" + std::to_string(getpid());
    // A parameterized test's name holds a slash, as in LeavesWhat.../a_fifo, which would otherwise
    // make a nested folder out of the leaf.
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    dir_ = fs::temp_directory_path() / leaf;
    // An earlier process with the same id may have left this folder behind; the exact listings
    // below need it empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Faults are state of the service, not of the fixture: one left set by a test that stopped
    // early would strike the next test in this process.
    platform::clear_file_faults();
    fs::remove_all(dir_);
  }

  std::string at(const std::string &name) const { return (dir_ / name).string(); }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file when
  // this returns.
  void put(const std::string &name, const std::string &text) const { std::ofstream(dir_ / name) << text; }
  std::string text(const std::string &name) const {
    std::ifstream in(dir_ / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Directory iteration has no set order, so the names are sorted to compare with literal lists.
  // Dot names and subfolders are included; a dot sorts before letters, so temporary names come
  // first.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The predicate tells the sweep which leaf names are candidates; other names in the folder are
  // not its business.
  void sweep() const { platform::temp_sweep(dir_.string(), platform::is_temp_name_beside); }

  fs::path dir_;
};

// A child process that does `work`, says so through a pipe and then waits to
// be killed: a process that dies holding what it made.
template <typename Work>
pid_t child_that(Work work) {
  // The pipe makes the parent wait until the work is done. The child has its own copy of memory
  // after the fork, so only the one byte sent here and what it did to the file system reach the
  // parent.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const char done = work() ? 1 : 0;
    // _exit skips the exit handlers and stream flushing inherited from the test program, which
    // belong to the parent.
    if (write(ready[1], &done, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  // With the parent's write end still open, a child that died before writing would leave the read
  // below waiting for ever; closed, the read returns 0 and counts as failure. A failed fork ends
  // the same way.
  close(ready[1]);
  char done = 0;
  const bool told = read(ready[0], &done, 1) == 1 && done == 1;
  close(ready[0]);
  // The pid check matters: kill with -1 after a failed fork would signal every process this user
  // may signal.
  if (!told && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// SIGKILL cannot be caught, so no cleanup of the child's runs. Waiting for it ensures that the
// process has ended, and its descriptors are closed, before the caller sweeps.
void kill_child(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(TempFiles, AClaimStandsWhileItsProcessLivesAndTheNextSweepTakesTheFileAfter) {
  const std::string temp = platform::temp_name_beside(at("doc.tif"), 0x1234abcd);
  const pid_t child = child_that([&] { return platform::temp_create(temp, platform::kAttrNormal); });
  ASSERT_GT(child, 0);
  sweep();
  EXPECT_TRUE(fs::exists(temp)) << "a live process holds it";
  // Asking for this one file by name is refused as well, not just the sweep of the folder.
  EXPECT_FALSE(platform::temp_remove_abandoned(temp));
  kill_child(child);
  sweep();
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

// A batch (split, a file per page) claims all its names with one claim: each
// stays while its process lives, a second batch in the same folder gets
// names of its own, and what a killed batch leaves goes at the next sweep.
TEST_F(TempFiles, ABatchClaimsEveryNameItGivesAndTheNextSweepTakesThemAfterAKill) {
  const std::vector<std::string> targets = {at("p0001.tif"), at("p0002.tif"), at("p0003.tif")};
  // Gives the names and creates the files under them; `made` collects leaf names, to compare with
  // listing().
  const auto make_all = [&](platform::TempBatch *batch, std::vector<std::string> *made) {
    for (const std::string &target : targets) {
      std::string temp;
      if (!platform::temp_batch_name(batch, target, &temp)) return false;
      std::ofstream(temp) << "part";
      made->push_back(fs::path(temp).filename().string());
    }
    return true;
  };
  const pid_t child = child_that([&] {
    std::vector<std::string> made;
    return make_all(platform::temp_batch_begin(dir_.string()), &made);
  });
  ASSERT_GT(child, 0);
  // The child's own `made` is lost in its copy of memory, so its names are read from the folder,
  // which holds nothing else yet.
  const std::vector<std::string> theirs = listing();
  ASSERT_EQ(theirs.size(), targets.size());

  platform::TempBatch *batch = platform::temp_batch_begin(dir_.string());
  ASSERT_NE(batch, nullptr);
  std::vector<std::string> mine;
  ASSERT_TRUE(make_all(batch, &mine));
  for (const std::string &name : mine) {
    EXPECT_TRUE(platform::is_temp_name_beside(name)) << name;
    EXPECT_EQ(std::count(theirs.begin(), theirs.end(), name), 0) << name << " is the other batch's";
  }
  sweep();
  // Three files of the child and three of this process: 6.
  EXPECT_EQ(listing().size(), 2 * targets.size()) << "both batches live";
  kill_child(child);
  sweep();
  std::sort(mine.begin(), mine.end());
  EXPECT_EQ(listing(), mine) << "the killed batch's names are abandoned, this one's are not";
  platform::temp_batch_end(batch);
  sweep();
  EXPECT_EQ(listing(), mine) << "a name given stays claimed after its batch ends";
  // Release gives up the claim but leaves the file, which the sweep then takes. `mine` holds leaf
  // names, so at() puts the folder back.
  for (const std::string &name : mine) platform::temp_release(at(name));
  sweep();
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

// A name of a batch leaves its claim as any claimed name does, the others
// keeping theirs; the batch gives no name where a file is or in another
// folder, and no single claim takes a name of its salt.
TEST_F(TempFiles, ANameOfABatchEndsItsClaimOnItsOwn) {
  platform::TempBatch *batch = platform::temp_batch_begin(dir_.string());
  ASSERT_NE(batch, nullptr);
  std::string placed, dropped, kept;
  ASSERT_TRUE(platform::temp_batch_name(batch, at("a.tif"), &placed));
  ASSERT_TRUE(platform::temp_batch_name(batch, at("b.tif"), &dropped));
  ASSERT_TRUE(platform::temp_batch_name(batch, at("c.tif"), &kept));
  // The files must exist for what follows: the second request for a.tif is refused because of the
  // file under the first one's name.
  for (const std::string *temp : {&placed, &dropped, &kept}) std::ofstream(*temp) << "part";

  std::string refused;
  EXPECT_FALSE(platform::temp_batch_name(batch, at("a.tif"), &refused)) << "a file has the name";
  EXPECT_EQ(platform::last_error(), platform::kErrorFileExists);
  EXPECT_TRUE(refused.empty());
  fs::create_directory(dir_ / "other");
  EXPECT_FALSE(platform::temp_batch_name(batch, (dir_ / "other" / "d.tif").string(), &refused));
  EXPECT_EQ(platform::last_error(), platform::kErrorInvalidParameter);
  // Takes the salt's hex digits out of a name of the batch and builds a name for another target
  // with them: a salt text of 0000002a parses to 42 and is written as 0000002a again. No file has
  // this name, so the refusal below can only come from the batch's claim.
  const std::string sameSalt =
      platform::temp_name_beside(at("e.tif"), std::stoul(platform::temp_salt_of(fs::path(kept).filename()), nullptr, 16));
  EXPECT_FALSE(platform::temp_create(sameSalt, platform::kAttrNormal)) << "the batch claims every name of its salt";
  EXPECT_EQ(platform::last_error(), platform::kErrorFileExists);

  bool flushed = false;
  ASSERT_TRUE(platform::temp_rename(placed, at("a.tif"), &flushed));
  ASSERT_TRUE(platform::temp_discard(dropped));
  platform::temp_batch_end(batch);
  sweep();
  // The renamed and the discarded name are gone, while `kept` outlives both the end of the batch
  // and the sweep.
  EXPECT_EQ(listing(), (std::vector<std::string>{fs::path(kept).filename().string(), "a.tif", "other"}));
  ASSERT_TRUE(platform::temp_discard(kept));
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.tif", "other"}));
}

// The rewrite puts its copy in place of the file the tool made for it: the
// name stays claimed, whatever file it names.
TEST_F(TempFiles, AClaimStandsWhenAnotherFileIsRenamedOntoTheName) {
  const std::string temp = platform::temp_name_beside(at("doc.tif"), 7);
  ASSERT_TRUE(platform::temp_create(temp, platform::kAttrNormal));
  put("copy", "rewritten");
  // The rename puts a different file under the claimed name, so a claim tied to the file first
  // created would no longer cover it and the sweep would take the copy.
  fs::rename(dir_ / "copy", temp);
  sweep();
  EXPECT_EQ(text(fs::path(temp).filename().string()), "rewritten");
  bool flushed = false;
  ASSERT_TRUE(platform::temp_rename(temp, at("doc.tif"), &flushed));
  EXPECT_TRUE(flushed);
  EXPECT_EQ(listing(), std::vector<std::string>{"doc.tif"});
  EXPECT_EQ(text("doc.tif"), "rewritten");
}

TEST_F(TempFiles, ADiscardedOrReleasedClaimLeavesNothingHeld) {
  const std::string kept = platform::temp_name_beside(at("a.tif"), 1);
  const std::string gone = platform::temp_name_beside(at("b.tif"), 2);
  ASSERT_TRUE(platform::temp_create(kept, platform::kAttrNormal));
  ASSERT_TRUE(platform::temp_create(gone, platform::kAttrNormal));
  EXPECT_FALSE(platform::temp_create(gone, platform::kAttrNormal));
  EXPECT_EQ(platform::last_error(), platform::kErrorFileExists);
  ASSERT_TRUE(platform::temp_discard(gone));
  EXPECT_FALSE(fs::exists(gone));
  platform::temp_release(kept);
  sweep();
  EXPECT_EQ(listing(), std::vector<std::string>{}) << "a released name is abandoned";
}

// A file that a handle of the service holds open is in use, claimed or not,
// whichever process holds it.
TEST_F(TempFiles, AFileOpenThroughTheServiceStays) {
  const std::string temp = platform::temp_name_beside(at("doc.tif"), 3);
  // Written directly, not through temp_create, so no claim protects the file and only an open
  // handle can keep it.
  put(fs::path(temp).filename().string(), "in use");
  const auto open = [&] {
    return platform::file_open(temp, platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                               platform::Disposition::OpenExisting, platform::kAttrNormal);
  };
  platform::File *file = open();
  ASSERT_NE(file, nullptr);
  sweep();
  EXPECT_TRUE(fs::exists(temp)) << "held by this process";
  platform::file_close(file);
  // The child never closes its handle; the kill ends it.
  const pid_t child = child_that([&] { return open() != nullptr; });
  ASSERT_GT(child, 0);
  sweep();
  EXPECT_TRUE(fs::exists(temp)) << "held by another process";
  kill_child(child);
  sweep();
  EXPECT_FALSE(fs::exists(temp));
}

// One thing to put at a temporary name. `make` is a plain function pointer, so the cases can
// capture nothing and get both paths as arguments.
struct Bystander {
  const char *name;
  void (*make)(const fs::path &dir, const fs::path &temp);
};

const Bystander kBystanders[] = {
    {"a_link_to_a_file",
     [](const fs::path &dir, const fs::path &temp) {
       std::ofstream(dir / "target") << "kept";
       fs::create_symlink(dir / "target", temp);
     }},
    {"a_file_with_a_second_name",
     [](const fs::path &dir, const fs::path &temp) {
       std::ofstream(temp) << "kept";
       fs::create_hard_link(temp, dir / "second");
     }},
    {"a_directory", [](const fs::path &, const fs::path &temp) { fs::create_directory(temp); }},
    {"a_fifo", [](const fs::path &, const fs::path &temp) { ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0); }},
    {"a_file_of_another_user",
     [](const fs::path &, const fs::path &temp) {
       std::ofstream(temp) << "kept";
       // The skip returns from this lambda only; the test body has to look for it with IsSkipped.
       if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
       ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
     }},
};

class Sweep : public TempFiles, public ::testing::WithParamInterface<Bystander> {};

TEST_P(Sweep, LeavesWhatIsNotPlainlyAnAbandonedTemporaryFile) {
  // The name, .doc.tif.0000feed.tmp, passes the sweep's name filter, so what spares the entry has
  // to be its kind, its links or its owner.
  const fs::path temp = platform::temp_name_beside(at("doc.tif"), 0xfeed);
  GetParam().make(dir_, temp);
  if (IsSkipped()) return;
  const std::vector<std::string> before = listing();
  sweep();
  EXPECT_EQ(listing(), before);
  // Only the link case makes a target; its text shows that the sweep did not reach through the
  // link either.
  if (fs::exists(dir_ / "target")) {
    EXPECT_EQ(text("target"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sweep, ::testing::ValuesIn(kBystanders), fixtures::ParamName());

TEST_F(TempFiles, TemporaryNamesBesideATarget) {
  // The salt is padded to eight lowercase hex digits, so 0xab becomes 000000ab.
  EXPECT_EQ(platform::temp_name_beside("/d/out.tif", 0xab), "/d/.out.tif.000000ab.tmp");
  EXPECT_EQ(platform::temp_name_beside("out.tif", 0x12345678), ".out.tif.12345678.tmp");
  for (const char *name : {".out.tif.000000ab.tmp", ".x.deadbeef.tmp", "..hidden.01234567.tmp"}) {
    EXPECT_TRUE(platform::is_temp_name_beside(name)) << name;
  }
  // Each misses one part of the shape: the leading dot, the salt, a target name between the dots,
  // lowercase digits, all eight of them, or .tmp at the very end.
  for (const char *name : {"out.tif", ".out.tif.tmp", "out.tif.000000ab.tmp", "..000000ab.tmp",
                           ".out.tif.000000AB.tmp", ".out.tif.000000ab.tmpx", ".out.tif.0000ab.tmp", "rcp00000.tmp"}) {
    EXPECT_FALSE(platform::is_temp_name_beside(name)) << name;
  }
}

TEST_F(TempFiles, AFileWrittenWholeHasNoNameUntilItIsComplete) {
  put("out.bin", "old contents");
  platform::NewFile *file = platform::new_file_create(at("out.bin"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::new_file_write(file, "new ", 4));
  ASSERT_TRUE(platform::new_file_write(file, "contents", 8));
  EXPECT_EQ(listing(), std::vector<std::string>{"out.bin"}) << "unnamed while it is written";
  EXPECT_EQ(text("out.bin"), "old contents");
  bool flushed = false;
  ASSERT_TRUE(platform::new_file_commit(file, &flushed));
  EXPECT_TRUE(flushed);
  EXPECT_EQ(text("out.bin"), "new contents");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.bin"});

  file = platform::new_file_create(at("fresh.bin"));
  ASSERT_NE(file, nullptr);
  // Committed without a write, the file still appears, with size 0.
  ASSERT_TRUE(platform::new_file_commit(file, &flushed));
  EXPECT_EQ(listing(), (std::vector<std::string>{"fresh.bin", "out.bin"}));
  EXPECT_EQ(fs::file_size(dir_ / "fresh.bin"), 0u);
}

TEST_F(TempFiles, AFileWrittenWholeThatFailsOrIsDroppedLeavesNothing) {
  put("out.bin", "old contents");
  platform::NewFile *file = platform::new_file_create(at("out.bin"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::new_file_write(file, "new", 3));
  platform::new_file_discard(file);
  EXPECT_EQ(listing(), std::vector<std::string>{"out.bin"});

  // The value only has to come back from last_error, to show that the commit failed by the
  // injected fault and not by another.
  constexpr uint32_t kInjected = 7777;
  file = platform::new_file_create(at("out.bin"));
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::new_file_write(file, "new", 3));
  platform::inject_file_fault(platform::FileOperation::Flush, 1, kInjected);
  bool flushed = true;
  EXPECT_FALSE(platform::new_file_commit(file, &flushed));
  EXPECT_EQ(platform::last_error(), kInjected);
  EXPECT_EQ(text("out.bin"), "old contents") << "never renamed before it is flushed";
  EXPECT_EQ(listing(), std::vector<std::string>{"out.bin"});
}

TEST_F(TempFiles, AKilledWriterOfAFileWrittenWholeLeavesNothingTheNextSweepKeeps) {
  put("out.bin", "old contents");
  const pid_t child = child_that([&] {
    platform::NewFile *file = platform::new_file_create(at("out.bin"));
    return file != nullptr && platform::new_file_write(file, "new", 3);
  });
  ASSERT_GT(child, 0);
  kill_child(child);
  // Before the sweep a leftover is tolerated, provided its name is one that the sweep recognizes.
  for (const std::string &name : listing()) {
    EXPECT_TRUE(name == "out.bin" || platform::is_temp_name_beside(name)) << name;
  }
  sweep();
  EXPECT_EQ(listing(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(text("out.bin"), "old contents");
}

TEST_F(TempFiles, AFifoIsWrittenIntoWhereItIs) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing can block until a reader has it open, so the reader needs its own
  // thread. It reads to the end of the data, which comes when the stream is closed; hence the
  // join, and the look at `received`, follow the close.
  std::thread reader([&] {
    std::ifstream in(at("pipe"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  platform::OutputStream *stream = platform::stream_open(at("pipe"));
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(platform::stream_write(stream, "through the pipe", 16));
  EXPECT_TRUE(platform::stream_close(stream));
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));

  stream = platform::stream_open("/dev/null");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(platform::stream_write(stream, "gone", 4));
  EXPECT_TRUE(platform::stream_close(stream));
  // Still a device: the output did not replace it with a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(TempFiles, AStreamIsNeverAFileOrAFolder) {
  put("doc.tif", "a file");
  for (const std::string &path : {at("doc.tif"), dir_.string(), at("missing")}) {
    EXPECT_EQ(platform::stream_open(path), nullptr) << path;
  }
  // The refused open neither truncated the file nor, below, created the missing one.
  EXPECT_EQ(text("doc.tif"), "a file");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(TempFiles, TheLinkCountOfAnOpenFile) {
  put("doc.tif", "x");
  platform::File *file = platform::file_open(at("doc.tif"), platform::kAccessRead, platform::kShareRead,
                                             platform::Disposition::OpenExisting, platform::kAttrNormal);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::file_link_count(file), 1u);
  fs::create_hard_link(dir_ / "doc.tif", dir_ / "second.tif");
  // The count is taken afresh at each call: the same handle sees the name added since it was
  // opened.
  EXPECT_EQ(platform::file_link_count(file), 2u);
  platform::file_close(file);
}

}  // namespace
