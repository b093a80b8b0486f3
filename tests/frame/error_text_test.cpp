// ZemTiffErrorText: every code an entry point returns has its English text,
// so that hosts need no table of their own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zemiftif.h"

namespace {

struct CodeText {
  int32_t code;
  const char *text;
};

const CodeText kCodes[] = {
    {kErrShortRead, "fewer bytes were read than needed"},
    {kErrNotTiff, "not a TIFF file, or an open that is not allowed"},
    {kErrNoMemory, "out of memory"},
    {kErrNoSuchPage, "no such page"},
    {kErrMissingProperty, "a required document property is missing"},
    {kErrWriteFailed, "a write failed, or the file can only be opened for reading"},
    {kErrCloseFailed, "closing a file failed"},
    {kErrCreateFailed, "creating a file failed"},
    {kErrDiskFull, "disk full, or fewer bytes written than asked"},
    {kErrInvalidHandle, "invalid handle"},
    {kErrAccessDenied, "access denied"},
    {kErrNotFound, "file or path not found"},
    {kErrCannotOpen, "the file, URL or module document cannot be opened"},
    {kErrSeekFailed, "a seek did not land on its target"},
    {kErrNotSupported, "an operation that the module or library at hand does not offer"},
    {kErrDataExhausted, "the page's data are exhausted"},
    {kErrRenameFailed, "renaming failed"},
    {kErrDeleteFailed, "deleting a file failed"},
    {kErrLockViolation, "lock violation"},
    {kErrSharingBuffer, "sharing buffer exceeded"},
    {kErrReadFailed, "reading a file failed"},
    {kErrEngineTooOld, "the tag engine library is older than 51.180"},
    {kErrNoStrips, "the page has neither StripOffsets nor TileOffsets"},
    {kErr2GBLimit, "TIFF file has reached the 2GB limit"},
    {ZEMT_E_NULL, "tag engine: no such list or tag"},
    {ZEMT_E_RANGE, "tag engine: index past the last value"},
    {ZEMT_E_NOMEM, "tag engine: out of memory"},
    {ZEMT_E_ARG, "tag engine: an argument the call cannot take"},
};

TEST(ErrorText, EveryCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (const CodeText &c : kCodes) {
    SCOPED_TRACE(c.code);
    const char *text = ZemTiffErrorText(c.code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    EXPECT_TRUE(seen.insert(text).second) << "two codes share a text";
    EXPECT_EQ(ZemTiffErrorText(c.code), text) << "the text is one static string";
  }
}

TEST(ErrorText, OtherNumbersAreUnknownNeverNull) {
  for (int32_t code : {0, 1, -1, -4414, -4416, -4600, -15002, -15004, -20000, -20005, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(code);
    ASSERT_NE(ZemTiffErrorText(code), nullptr);
    EXPECT_STREQ(ZemTiffErrorText(code), "unknown error");
  }
}

}  // namespace
