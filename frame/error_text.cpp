// The English text of every code the driver returns, so that a host can say
// what went wrong without keeping a table of its own.
#include "zemiftif.h"

namespace {

// Each row ties one code to its text. The texts are string literals, so a row owns nothing and its
// pointer stays valid as long as the library is loaded.
struct ErrorText {
  int32_t code;
  const char *text;
};

// -15003 reads as its string resource does.
constexpr ErrorText kTexts[] = {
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
    {kErrDocumentChanged, "another writer changed the document; nothing was written, and its pages are indexed anew"},
    {kErrDocumentBusy, "another writer is editing the document"},
    {kErrSharingViolation, "the document is open elsewhere, refusing writers"},
    {kErrEditBatch, "no edit batch is open, or one is open already"},
    {kErrNotFlushed, "the edit is made, but flushing it to the disk failed: a power cut may lose it"},
    {kErrNotWiped, "the pages are deleted, but not every byte of them could be overwritten with zeros"},
    {kErrLockViolation, "lock violation"},
    {kErrSharingBuffer, "sharing buffer exceeded"},
    {kErrReadFailed, "reading a file failed"},
    {kErrBlockOutsideFile,
     "a block a tag of the page points at (a sub-directory, a JPEG table or stream) lies outside the file: the page "
     "cannot be copied"},
    {kErrBlockLoop, "the sub-directories a tag of the page points at lead back to themselves: the page cannot be copied"},
    {kErrBlockBound,
     "the sub-directories a tag of the page points at nest deeper, or its blocks number more, than a copy follows"},
    {kErrEngineTooOld, "the tag engine library is older than 51.180"},
    {kErrNoStrips, "the page has neither StripOffsets nor TileOffsets"},
    {kErr2GBLimit, "TIFF file has reached the 2GB limit"},
    {ZEMT_E_NULL, "tag engine: no such list or tag"},
    {ZEMT_E_RANGE, "tag engine: index past the last value"},
    {ZEMT_E_NOMEM, "tag engine: out of memory"},
    {ZEMT_E_ARG, "tag engine: an argument the call cannot take"},
};

// Stands in for a code without a row, so a code added to the driver reads as this until it gets a
// row in kTexts.
constexpr const char *kUnknown = "unknown error";

}  // namespace

// Looks the code up in kTexts and hands out the row's own pointer, so the host must neither free
// nor change the text. The result is never null and can be printed without a test. It takes no
// document handle, so it also serves a code that came back when no document could be opened. For
// example, kErrNotSupported, which page move returns, gives "an operation that the module or
// library at hand does not offer".
extern "C" ZEM_API const char *ZemTiffErrorText(int32_t code) {
  // The scan goes row by row, so the rows need no sorting. If two rows had the same code, the
  // earlier one would win and the later one would never be returned.
  for (const ErrorText &e : kTexts) {
    if (e.code == code) return e.text;
  }
  return kUnknown;
}
