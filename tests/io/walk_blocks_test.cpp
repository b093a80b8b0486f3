// The walk of the chain reads a local file of the default functions in
// blocks, and a host's table, even one that hands every call to those very
// functions, one seek and read per field as the walk has always made them.
// Both find the same index.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/forwarding_io.h"
#include "fixtures/param_names.h"
#include "frame/tiff_doc.h"
#include "io_test_dir.h"
#include "platform/files.h"
#include "support/tags.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"
#include "zemiftif.h"

namespace {

namespace forwarding = fixtures::forwarding;
using Call = forwarding::Call;

constexpr int kPages = 120;

enum class Layout { Dense, Sparse, Backwards };

struct WalkCase {
  const char *name;
  Layout layout;
  fixtures::ByteOrder order;
  // The most system reads the default table's walk may make.
  uint64_t mostReads;
};

// Pages of one strip each. Dense: directory after directory, the strips
// elsewhere; sparse: 4 kB of data between directories; backwards: each
// directory lies before the one that links to it, so the walk keeps going
// back in the file.
std::vector<uint8_t> chain(const WalkCase &c) {
  fixtures::TiffBuilder b(c.order);
  const uint32_t gap = c.layout == Layout::Sparse ? 4096 : 0;
  const uint32_t step = 400 + gap;
  const uint32_t base = 8 + kPages * 16;
  for (int p = 0; p < kPages; ++p) {
    const uint32_t slot = c.layout == Layout::Backwards ? kPages - 1 - p : p;
    const uint32_t data = b.AddBlob(std::vector<uint8_t>(16, static_cast<uint8_t>(p)), 8 + p * 16);
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(4, 4);
    tags.push_back(fixtures::Long(tiff::kTagStripOffsets, {data}));
    tags.push_back(fixtures::Long(tiff::kTagStripByteCounts, {16}));
    b.AddIfd(tags, base + slot * step);
  }
  return b.Build();
}

std::vector<uint32_t> values(ZemtTag *array) {
  std::vector<uint32_t> out(tag_count(array));
  for (uint32_t k = 0; k < out.size(); ++k) out[k] = tag_value(array, k);
  return out;
}

// The calls a walk of the whole chain makes, a seek and a read per field,
// from the position `at` the open left.
std::vector<Call> field_by_field(int32_t handle, int64_t at, const std::vector<uint32_t> &ifds,
                                 const std::vector<uint32_t> &entries, uint32_t fileEnd) {
  std::vector<Call> calls;
  const auto read = [&](uint32_t where, uint32_t n) {
    if (at != where) calls.push_back({Call::Kind::Seek, handle, where, 0, static_cast<int32_t>(where)});
    calls.push_back({Call::Kind::Read, handle, n, 0, static_cast<int32_t>(n)});
    at = int64_t{where} + n;
  };
  for (size_t k = 1; k < ifds.size(); ++k) {
    read(ifds[k], tiff::kEntryCountSize);
    const uint32_t link = ifds[k] + tiff::kEntryCountSize + tiff::kEntrySize * entries[k];
    read(link, std::min<uint32_t>(tiff::kLinkSize, fileEnd - link));
  }
  return calls;
}

class WalkBlocks : public iotest::IoTest, public testing::WithParamInterface<WalkCase> {
 protected:
  struct Walk {
    std::vector<uint32_t> ifds, entries;
    platform::FileSystemCalls used;
    std::vector<Call> calls;
    int64_t positionAtOpen = 0;
    uint32_t fileEnd = 0;
    int32_t handle = 0;
  };

  // Opens for reading, sharing with every writer, and counts the pages.
  Walk walk(bool forwarded) {
    Walk w;
    TiffDoc *doc = nullptr;
    EXPECT_EQ(ZemTiffNew(&doc), 0);
    std::unique_ptr<TiffDoc, decltype(&ZemTiffFree)> owner(doc, ZemTiffFree);
    const std::string path = local("doc.tif");
    ZemtTagList *properties = ZemTiffDocTags(doc);
    ZemtTagSetValues(ZemtTagListFind(properties, kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str());
    ZemtTagSetLong(ZemtTagListFind(properties, kPropOpenFlags), 0);
    if (forwarded) {
      EXPECT_EQ(forwarding::Install(doc), 0);
    }
    EXPECT_EQ(ZemTiffDocOpen(doc), 0);
    w.positionAtOpen = doc->filePos;
    w.fileEnd = doc->fileEnd;
    w.handle = doc->fileHandle;
    forwarding::Clear();
    const platform::FileSystemCalls before = platform::file_system_calls();
    EXPECT_EQ(ZemTiffDocPageCount(doc), kPages);
    const platform::FileSystemCalls now = platform::file_system_calls();
    w.used.reads = now.reads - before.reads;
    w.used.maps = now.maps - before.maps;
    w.calls = forwarding::Calls();
    w.ifds = values(doc->ifdOffsets);
    w.entries = values(doc->ifdEntryCounts);
    return w;
  }
};

TEST_P(WalkBlocks, TheDefaultTableReadsBlocksAHostTableEachField) {
  const WalkCase &c = GetParam();
  const std::vector<uint8_t> bytes = chain(c);
  put("doc.tif", std::string(bytes.begin(), bytes.end()));

  const Walk own = walk(false);
  const Walk host = walk(true);
  ASSERT_EQ(own.ifds.size(), kPages + 1u);
  EXPECT_EQ(host.ifds, own.ifds);
  EXPECT_EQ(host.entries, own.entries);

  EXPECT_GT(own.used.reads, 0u) << "a reader that shares with writers reads the file";
  EXPECT_LE(own.used.reads, c.mostReads) << "blocks, not a read per field";
  EXPECT_EQ(own.used.maps, 0u);

  const std::vector<Call> expected = field_by_field(host.handle, host.positionAtOpen, host.ifds, host.entries,
                                                    host.fileEnd);
  ASSERT_EQ(host.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host.calls[i], expected[i]) << "call " << i << ": " << forwarding::Describe(host.calls[i])
                                          << ", expected " << forwarding::Describe(expected[i]);
  }
  EXPECT_EQ(host.used.reads, 2u * kPages) << "through the host's table, each field its own read";
}

// 120 directories 400 bytes apart: 48 kB, four blocks once they have grown
// to 64 KiB; 4.5 kB apart: 540 kB, a dozen blocks. Backwards no directory
// lies further on than the one before it: a read per page, never two.
constexpr WalkCase kWalkCases[] = {
    {"dense", Layout::Dense, fixtures::ByteOrder::Little, 6},
    {"dense_motorola", Layout::Dense, fixtures::ByteOrder::Big, 6},
    {"sparse", Layout::Sparse, fixtures::ByteOrder::Little, 16},
    {"backwards", Layout::Backwards, fixtures::ByteOrder::Little, kPages},
};
INSTANTIATE_TEST_SUITE_P(Layouts, WalkBlocks, testing::ValuesIn(kWalkCases), fixtures::ParamName());

}  // namespace
