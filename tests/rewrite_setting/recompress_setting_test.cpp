// The "Recompress" setting asks for the rewrite on close for every document
// of the process, whatever its property 0x920 says; still only pages
// deleted make one. Settings are read once per process, so this program
// holds these tests alone.
#include <gtest/gtest.h>

#include <optional>

#include "fixtures/files.h"
#include "fixtures/param_names.h"
#include "fixtures/settings_file.h"
#include "frame/settings.h"
#include "oracle/oracle.h"
#include "rewrite/rewrite_fixture.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

namespace {

namespace fs = std::filesystem;

// Initialized before main runs the tests, so the file is in place before a test can cause the
// settings to be read.
const bool kSettingsInstalled = fixtures::InstallSettings("zem_rewrite_setting", "Recompress=1\n");

// Both length and content identify the page: page 3 is 103 bytes, each of value 3.
std::vector<uint8_t> PageData(int p) { return std::vector<uint8_t>(100 + p, static_cast<uint8_t>(p)); }

// Builds a big-endian document of three one-strip pages named "page 1" to "page 3", so a surviving
// page can be recognized by its name as well as its data.
std::vector<uint8_t> ThreePages() {
  fixtures::TiffBuilder b(fixtures::ByteOrder::Big);
  for (int p = 1; p <= 3; ++p) {
    std::vector<fixtures::Entry> tags = fixtures::BasicImageTags(10, 10, 8);
    tags.push_back(fixtures::Ascii(tiff::kTagPageName, "page " + std::to_string(p)));
    b.AddStripPage({PageData(p)}, tags);
  }
  return b.Build();
}

enum class Edit { Delete, Move };

// One edit, one state of the property, and whether the close must rewrite the file.
struct SettingCase {
  const char *name;
  Edit edit;
  std::optional<uint32_t> request;  // property 0x920, when set
  bool rewritten;
};

// An unset request leaves the property untouched, while zero is written explicitly; with a page
// deleted, the setting outweighs both. The move shows that an edit alone does not trigger the
// rewrite.
const SettingCase kCases[] = {
    {"deleted_request_unset", Edit::Delete, std::nullopt, true},
    {"deleted_request_zero", Edit::Delete, 0, true},
    {"deleted_request_one", Edit::Delete, 1, true},
    {"moved_only", Edit::Move, std::nullopt, false},
};

class RecompressSetting : public rewrite::RewriteTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(RecompressSetting, RewritesEveryDocumentWithPagesDeleted) {
  const SettingCase &c = GetParam();
  fixtures::PutBytes(DocPath(), ThreePages());
  // Taken before the document is opened, as the size a rewritten file has to stay below.
  const uintmax_t original = fs::file_size(DocPath());
  ASSERT_EQ(Open(DocPath()), 0);
  ASSERT_EQ(setting_recompress(), 1) << "the program's settings file is the one read";
  if (c.edit == Edit::Delete) {
    ASSERT_NO_FATAL_FAILURE(DeletePages(2, 2));
  } else {
    ASSERT_EQ(ZemTiffDocPageMove(doc, 3, 3, 1), 0);
  }
  // Tests whether a request is present, not its value, so a request of 0 is still written to the
  // property.
  if (c.request) {
    ASSERT_NO_FATAL_FAILURE(AskForRewrite(*c.request));
  }
  // Read after the edit but before the close, so any difference found later was made by the close
  // itself.
  const std::vector<uint8_t> edited = fixtures::FileBytes(DocPath());
  EXPECT_EQ(ZemTiffDocClose(doc), 0) << ZemTiffError(doc);
  FreeDocument();
  ExpectNoTemporaryFile();

  const std::vector<uint8_t> now = fixtures::FileBytes(DocPath());
  if (!c.rewritten) {
    EXPECT_EQ(now, edited) << "nothing was deleted: no rewrite";
    return;
  }
  // Page 2 took at least its 102 data bytes with it, so the rewritten file has to be shorter than
  // the source.
  EXPECT_LT(now.size(), original);
  oracle::LibtiffFile lt(DocPath().string());
  ASSERT_TRUE(lt.ok()) << lt.messages();
  ASSERT_EQ(lt.DirectoryCount(), 2);
  // Original page numbers by libtiff's zero-based directory index: directory 1 must be page 3,
  // with its name and its 103 bytes.
  const int kept[] = {1, 3};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(lt.SetDirectory(k));
    EXPECT_EQ(lt.TagText(tiff::kTagPageName), "page " + std::to_string(kept[k]));
    EXPECT_EQ(lt.RawPiece(0), PageData(kept[k]));
  }
  EXPECT_TRUE(lt.warnings().empty() && lt.errors().empty()) << lt.messages();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecompressSetting, ::testing::ValuesIn(kCases), fixtures::ParamName());

}  // namespace
