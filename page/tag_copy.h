// Copying the tags of one page into another page's tag list, with the data
// that page open left in the file fetched on the way.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

struct TiffPage;

// Copies every tag of `from`, the tag list of `page`, into `to`, in list
// order: 0, or the first nonzero result of CopyTag, after which it stops.
int32_t CopyPageTags(TiffPage *page, ZemtTagList *to, ZemtTagList *from);

// Copies `tag` of `page` into `to`. A tag `to` already has keeps its type and
// flags and takes the values (converted to its type) and their count; a tag
// it lacks is created with the source's id, type and flags, without flag 8:
// the copy holds the values. Data left in the file are read from it and
// arrive in host order, as page open delivers loaded values. 0, or the
// failing call's code; a tag created before the failure stays.
int32_t CopyTag(ZemtTag *tag, ZemtTagList *to, TiffPage *page);
