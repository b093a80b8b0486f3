// Entry points this build does not offer yet answer kErrNotSupported, and
// the ones that take a document or a page leave that code as the document's
// last error, not whatever an earlier call left there.
#include <gtest/gtest.h>

#include <cstdint>

#include "zemiftif.h"

namespace {

TEST(UnbuiltCatalogue, EntriesWithoutAHandleAnswerNotSupported) {
  char name[64] = {};
  uint16_t count = 0;
  EXPECT_EQ(ZemTiffGetName(name), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, &count), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrNotSupported);
  EXPECT_EQ(ZemTiffGetFormatNameW(0, 0, 0, 0, 0), kErrNotSupported);
}

}  // namespace
