#include "tag.h"

using zemt::guarded;

// A second snapshot replaces the first: only the latest saved state can be
// restored.
ZEMT_API int32_t ZemtTagSnapshot(ZemtTag *tag) {
  if (tag == nullptr) return ZEMT_E_NULL;
  return guarded([&] {
    tag->saved = std::make_unique<zemt::TagValues>(tag->values);
    return ZEMT_OK;
  });
}

// Restoring uses up the copy, as a commit would.
ZEMT_API int32_t ZemtTagRollback(ZemtTag *tag) {
  if (tag == nullptr) return ZEMT_E_NULL;
  if (!tag->saved) return ZEMT_E_ARG;
  tag->values = std::move(*tag->saved);
  tag->saved.reset();
  return ZEMT_OK;
}

ZEMT_API int32_t ZemtTagCommit(ZemtTag *tag) {
  if (tag == nullptr) return ZEMT_E_NULL;
  if (!tag->saved) return ZEMT_E_ARG;
  tag->saved.reset();
  return ZEMT_OK;
}
