// The rewrite on close moves a page's data from file to file when the
// document is a local file of the default functions: one copy for each run
// of strips that follow each other in the source. Through a host's table
// that hands every call to the same functions, the data pass through the
// 32000-byte block as they always did. Both leave the very same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/forwarding_io.h"
#include "fixtures/param_names.h"
#include "fixtures/settings_file.h"
#include "oracle/oracle.h"
#include "platform/files.h"
#include "rewrite_fixture.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace forwarding = fixtures::forwarding;

// Settings are read once per process: this program's say "Recompress" = 0,
// so that only property 0x920 asks for the rewrite.
const bool kDataPathsSettingsInstalled = fixtures::InstallSettings("zem_rewrite", "Recompress=0\n");

constexpr uint32_t kTransferBlock = 32000;

// Where a page's strips lie in the source, relative to the start of its
// data; a size of 0 is an empty strip (offset 0).
struct Strip {
  uint32_t at;
  uint32_t size;
};

struct PathCase {
  const char *name;
  std::vector<Strip> strips;
  // Copies the rewrite makes for each page of this kind.
  uint64_t copiesPerPage;
};

std::vector<uint8_t> strip_bytes(uint32_t page, size_t index, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(page * 31 + index * 7 + i * 13);
  return bytes;
}

// Page 1 is deleted before the close; pages 2 and 3 have the case's strips,
// each page's data in a region of their own.
std::vector<uint8_t> document(const PathCase &c) {
  fixtures::TiffBuilder b;
  b.AddStripPage({std::vector<uint8_t>(64, 1)}, fixtures::BasicImageTags(8, 8));
  constexpr uint32_t kRegion = 300000;
  for (uint32_t page = 2; page <= 3; ++page) {
    const uint32_t base = page * kRegion;
    std::vector<uint32_t> offsets, counts;
    for (size_t k = 0; k < c.strips.size(); ++k) {
      const Strip &strip = c.strips[k];
      offsets.push_back(strip.size == 0 ? 0 : b.AddBlob(strip_bytes(page, k, strip.size), base + strip.at));
      counts.push_back(strip.size);
    }
    const auto rows = static_cast<uint32_t>(c.strips.size());
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(100, rows, 8, 1, 1);
    tags.push_back(fixtures::Long(tiff::kTagStripOffsets, offsets));
    tags.push_back(fixtures::Long(tiff::kTagStripByteCounts, counts));
    std::sort(tags.begin(), tags.end(), [](const auto &x, const auto &y) { return x.tag < y.tag; });
    b.AddIfd(tags, base + kRegion - 1000);
  }
  return b.Build();
}

class DataPaths : public rewrite::RewriteTest, public testing::WithParamInterface<PathCase> {
 protected:
  struct Rewritten {
    uint64_t copies = 0;
    std::vector<forwarding::Call> calls;
  };

  // Deletes page 1 and closes, which rewrites the document.
  Rewritten rewrite(const std::string &name, bool forwarded) {
    Rewritten r;
    FreeDocument();
    EXPECT_EQ(ZemTiffNew(&doc), 0);
    const std::string path = DocPath(name).string();
    ZemtTagList *properties = ZemTiffDocTags(doc);
    ZemtTagSetValues(ZemtTagListFind(properties, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
    ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), rewrite::kReadWrite);
    if (forwarded) {
      EXPECT_EQ(forwarding::Install(doc), 0);
    }
    EXPECT_EQ(ZemTiffDocOpen(doc), 0);
    EXPECT_EQ(ZemTiffDocPageDelete(doc, 1, 1), 0);
    AskForRewrite();
    forwarding::Clear();
    const uint64_t before = platform::file_system_calls().copies;
    EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
    r.copies = platform::file_system_calls().copies - before;
    r.calls = forwarding::Calls();
    FreeDocument();
    return r;
  }
};

TEST_P(DataPaths, CopiedOrPassedThroughTheBlockTheBytesAreTheSame) {
  ASSERT_TRUE(kDataPathsSettingsInstalled);
  const PathCase &c = GetParam();
  const std::vector<uint8_t> source = document(c);
  fixtures::PutBytes(DocPath("own.tif"), source);
  fixtures::PutBytes(DocPath("host.tif"), source);
  const oracle::DocumentState before = oracle::ReadDocumentState(DocPath("own.tif").string());
  ASSERT_EQ(before.pages.size(), 3u) << oracle::DescribeState(before);

  const Rewritten own = rewrite("own.tif", false);
  const Rewritten host = rewrite("host.tif", true);
  ExpectNoTemporaryFile({"host.tif", "own.tif"});

  EXPECT_EQ(fixtures::FileBytes(DocPath("own.tif")), fixtures::FileBytes(DocPath("host.tif")));
  const oracle::DocumentState after = oracle::ReadDocumentState(DocPath("own.tif").string());
  EXPECT_TRUE(after.messages.empty()) << oracle::DescribeState(after);
  ASSERT_EQ(after.pages.size(), 2u) << oracle::DescribeState(after);
  EXPECT_EQ(after.pages[0], before.pages[1]);
  EXPECT_EQ(after.pages[1], before.pages[2]);

  EXPECT_EQ(own.copies, 2 * c.copiesPerPage) << "one copy per run of strips";
  EXPECT_EQ(host.copies, 0u);
  // Through the host's table, a strip larger than the block is read a block
  // at a time, and no read asks for more.
  uint64_t wholeBlocks = 0;
  for (const forwarding::Call &call : host.calls) {
    if (call.kind != forwarding::Call::Kind::Read) continue;
    EXPECT_LE(call.argument, kTransferBlock);
    if (call.argument == kTransferBlock) ++wholeBlocks;
  }
  uint64_t expectedBlocks = 0;
  for (const Strip &strip : c.strips) expectedBlocks += strip.size / kTransferBlock;
  EXPECT_EQ(wholeBlocks, 2 * expectedBlocks);
}

const PathCase kPathCases[] = {
    {"strips_one_after_another", {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 500}}, 1},
    {"one_strip_larger_than_the_block", {{0, 100000}}, 1},
    {"strips_in_reverse_order", {{4000, 1000}, {2000, 1000}, {0, 1000}}, 3},
    {"strips_with_gaps", {{0, 1000}, {1002, 1000}, {2004, 1000}}, 3},
    {"an_empty_strip_between", {{0, 1000}, {0, 0}, {1000, 1000}}, 1},
    {"empty_strips_only", {{0, 0}, {0, 0}}, 0},
};
INSTANTIATE_TEST_SUITE_P(Layouts, DataPaths, testing::ValuesIn(kPathCases), fixtures::ParamName());

}  // namespace
