// Copying the tags of one page into another page's tag list, with the data
// that page open left in the file fetched on the way.
#pragma once

#include <cstdint>

#include "zemtiffn.h"

struct TiffPage;

// Copies every tag of `from`, the tag list of `page`, into `to`, in list
// order: 0, or the first nonzero result of CopyTag, after which it stops.
int32_t CopyPageTags(TiffPage *page, ZemtTagList *to, ZemtTagList *from, TiffPage *carrier = nullptr);

// Copies `tag` of `page` into `to`. A tag `to` already has keeps its type and
// flags and takes the values (converted to its type) and their count; a tag
// it lacks is created with the source's id, type and flags, without flag 8:
// the copy holds the values. Data left in the file are read from it and
// arrive in host order, as page open delivers loaded values. 0, or the
// failing call's code; a tag created before the failure stays.
//
// `carrier`, when not null, is the page whose tag list `to` is: a tag
// whose values are offsets (kOffsetTags of the vocabulary, pieces apart)
// then has every block it points at read from `page`'s file and carried by
// `carrier`, whose close writes them anew and sets the offsets
// (page/carried.h); a SHORT offset tag it creates is a LONG. Without one,
// the offsets are copied as they are.
int32_t CopyTag(ZemtTag *tag, ZemtTagList *to, TiffPage *page, TiffPage *carrier = nullptr);

// Makes the new page `to` a copy of the page `from` (ZemTiffPageCopyTags):
// every tag copied, blocks carried, the source's tags only, the piece
// arrays emptied for page write, and `from` set to deliver its pieces as
// stored. 0 or the code, which `to` keeps: its close then writes nothing.
int32_t MakePageCopy(TiffPage *from, TiffPage *to);
