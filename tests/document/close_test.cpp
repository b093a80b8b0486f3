// Document close: the file is closed, and a new file that got nothing
// beyond its header is taken away again.
#include <filesystem>
#include <fstream>
#include <string>

#include "doc_fixture.h"
#include "frame/position.h"
#include "io/handle_table.h"
#include "platform/files.h"

namespace {

TEST_F(DocTest, NewFileClosedAtOnceIsDeleted) {
  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  ASSERT_TRUE(memio::Exists("doc.tif"));
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_FALSE(memio::Exists("doc.tif"));
  EXPECT_EQ(doc->fileHandle, -1);
  EXPECT_EQ(memio::OpenHandles(), 0);

  // A second close closes nothing more and deletes nothing: the name may be
  // another file's by then.
  memio::ResetCounts();
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_EQ(memio::Count(memio::Op::Close), 0);
  EXPECT_EQ(memio::Count(memio::Op::Remove), 0);
}

struct StayCase {
  const char *name;
  bool created;
};

class FileStays : public DocTest, public ::testing::WithParamInterface<StayCase> {};

TEST_P(FileStays, FilesWithMoreThanAHeaderStay) {
  const StayCase &c = GetParam();
  std::vector<uint8_t> expected = ChainOf(1).Build();
  if (c.created) {
    ASSERT_EQ(ZemTiffDocOpen(doc), 0);
    ASSERT_GE(doc_write(doc, expected.data() + 8, static_cast<uint32_t>(expected.size() - 8)), 0);
    expected[4] = 0;  // a new header names no first IFD
  } else {
    OpenDocument(expected);
  }
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_EQ(memio::Get("doc.tif"), expected);
  EXPECT_EQ(memio::OpenHandles(), 0);
  EXPECT_EQ(memio::Count(memio::Op::Remove), 0);
}

INSTANTIATE_TEST_SUITE_P(Document, FileStays,
                         ::testing::Values(StayCase{"created_then_written", true}, StayCase{"existing", false}),
                         fixtures::ParamName());

}  // namespace

namespace {

// The default table on a local file: the same create, close and delete.
TEST(LocalDocument, NewFileOfEightBytesIsRemovedOnClose) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zem_document_close";
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "new.tif";
  std::filesystem::remove(file);
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  std::string path = file.string();
  ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(ZemTiffDocTags(doc), kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str()), 0);

  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 8u);
  EXPECT_EQ(ZemTiffDocPageCount(doc), 0);
  EXPECT_EQ(ZemTiffDocClose(doc), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(ZemTiffFree(doc), 0);
  std::filesystem::remove_all(dir);
}

// A close of the file that fails still gives the handle up: the default
// functions keep such a handle, and the document's close has them release
// it, so no record outlives the document.
TEST(LocalDocument, AFailedCloseOfTheFileReleasesItsHandle) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zem_document_failed_close";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "doc.tif";
  std::ofstream(file, std::ios::binary) << std::string("II*\0\0\0\0\0", 8) << "more than a header";
  TiffDoc *doc = nullptr;
  ASSERT_EQ(ZemTiffNew(&doc), 0);
  const std::string path = file.string();
  ASSERT_EQ(ZemtTagSetValues(ZemtTagListFind(ZemTiffDocTags(doc), kPropPath), 0, ZEMT_TYPE_ASCII, 0, path.c_str()), 0);
  ASSERT_EQ(ZemTiffDocOpen(doc), 0);
  const int32_t handle = doc->fileHandle;
  ASSERT_NE(HandleTableLookup(handle), nullptr);

  platform::inject_file_fault(platform::FileOperation::Close, 1, platform::kErrorGenFailure);
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << "the close of the file is not reported";
  EXPECT_TRUE(platform::file_fault_taken(platform::FileOperation::Close));
  platform::clear_file_faults();
  EXPECT_EQ(doc->fileHandle, -1);
  EXPECT_EQ(HandleTableLookup(handle), nullptr);
  EXPECT_EQ(ZemTiffFree(doc), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
