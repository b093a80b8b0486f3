// A handle on the memory I/O table with its path set, and small readers of
// its properties, for the document tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixtures/memory_document.h"
#include "fixtures/param_names.h"
#include "platform/modules.h"
#include "support/tiff_vocabulary.h"
#include "tools/tiffbuild/tiff_builder.h"

class DocTest : public MemoryDocumentTest {
 protected:
  DocTest() : MemoryDocumentTest({.name = "doc.tif"}) {}

  // A test may hide a module of the process; the next one finds it again.
  void TearDown() override {
    MemoryDocumentTest::TearDown();
    platform::hide_module_for_tests("");
  }
};

// A chain of `pages` directories, page i with i + 1 entries, each linked to
// the next; the last links to 0.
inline fixtures::TiffBuilder ChainOf(int pages, fixtures::ByteOrder order = fixtures::ByteOrder::Little) {
  fixtures::TiffBuilder b(order);
  for (int i = 0; i < pages; ++i) {
    std::vector<fixtures::Entry> entries;
    for (int e = 0; e <= i; ++e) entries.push_back(fixtures::Long(static_cast<uint16_t>(256 + e), {1}));
    b.AddIfd(entries);
  }
  return b;
}
