// ZemTiffErrorText: every code an entry point returns has its English text,
// so that hosts need no table of their own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zemiftif.h"

namespace {

// Every code the driver's entry points return, and the tag engine's.
constexpr int32_t kCodes[] = {
    kErrShortRead,     kErrNotTiff,       kErrNoMemory,     kErrNoSuchPage,    kErrMissingProperty, kErrWriteFailed,
    kErrCloseFailed,   kErrCreateFailed,  kErrDiskFull,     kErrInvalidHandle, kErrAccessDenied,    kErrNotFound,
    kErrCannotOpen,    kErrSeekFailed,    kErrNotSupported, kErrDataExhausted, kErrRenameFailed,    kErrDeleteFailed,
    kErrLockViolation, kErrSharingBuffer, kErrReadFailed,   kErrEngineTooOld,  kErrNoStrips,        kErr2GBLimit,
    ZEMT_E_NULL,       ZEMT_E_RANGE,      ZEMT_E_NOMEM,     ZEMT_E_ARG,
};

TEST(ErrorText, EveryCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (int32_t code : kCodes) {
    SCOPED_TRACE(code);
    const char *text = ZemTiffErrorText(code);
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "unknown error");
    EXPECT_NE(text[0], '\0');
    EXPECT_TRUE(seen.insert(text).second) << "two codes share a text";
    EXPECT_EQ(ZemTiffErrorText(code), text) << "the text is one static string";
  }
  // The system's own text of the 2 GB limit, word for word.
  EXPECT_STREQ(ZemTiffErrorText(kErr2GBLimit), "TIFF file has reached the 2GB limit");
}

TEST(ErrorText, OtherNumbersAreUnknownNeverNull) {
  for (int32_t code : {0, 1, -1, -4414, -4416, -4600, -15002, -15004, -20000, -20005, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(code);
    ASSERT_NE(ZemTiffErrorText(code), nullptr);
    EXPECT_STREQ(ZemTiffErrorText(code), "unknown error");
  }
}

}  // namespace
