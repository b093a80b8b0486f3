// Entry points this build does not offer yet answer kErrNotSupported.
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
