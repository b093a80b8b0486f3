// The steps of page open, each in the file of its idea. Every step returns 0
// or a failure code; the caller releases the page on failure.
#pragma once

#include <cstdint>

struct TiffPage;

// Reads the page's directory into `entries` and turns its entries into
// tags (directory_read.cpp).
int32_t read_page_directory(TiffPage *page, bool raw);

// Looks up the cached tags of the page record (directory_read.cpp).
void cache_page_tags(TiffPage *page);

// Names the page damaged (page property kPagePropDamaged) when its values
// or its data run past the end of the file, as its directory states them
// (damage.cpp). For every read page, raw or not, before the repairs.
int32_t name_page_damage(TiffPage *page);

// Repairs broken values and derives missing strip information
// (repairs.cpp). Not for pages opened raw.
int32_t repair_page_tags(TiffPage *page);

// Replaces the Orientation value through the file-to-host table and clears
// the changed flag on every tag (repairs.cpp).
void finish_read_page(TiffPage *page);

// Prepares a new page for writing: the chain walk, the page number clamp,
// the default tags and the data position at the end of the file
// (new_page.cpp).
int32_t prepare_new_page(TiffPage *page);
