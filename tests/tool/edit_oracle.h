// libtiff as the judge of what the editing commands leave: each page of a
// result compared with the source page it must be, tags, raw pieces,
// decoded old-style JPEG pixels and every sub-directory, apart from the
// defaults a directory the driver writes anew for an edit may leave out.
#pragma once

#include <string>
#include <vector>

#include "oracle/oracle.h"

namespace tooltest {

// How a page reached the result, which decides what the driver may leave out.
enum class Written {
  InPlace,    // its directory untouched (move, delete, the pages insert leaves)
  Rewritten,  // by the driver's rewrite (extract, split, compact, delete --compact)
  Rebuilt,    // its directory written anew by the driver (set, unset)
  Copied,     // a new page of a host's copy (concat, insert)
};

// A document as libtiff reads it; pieces libtiff hands out no raw bytes of
// (old-style JPEG) are taken from the file where libtiff says they lie.
oracle::DocumentState StateOf(const std::string &path);

// The page without what a page written that way may lose: a default the
// close of a changed read page drops.
oracle::PageState Comparable(oracle::PageState page, Written written);

struct ExpectedPage {
  const oracle::DocumentState *source;
  int page;  // from 1
  Written written;
  uint32_t changedTag = 0;  // a tag the command set or removed, judged apart; 0 for none
};

// A page a command's result must hold, as a table of cases writes it: the
// source document by the letter the test gives it, its page and how it got
// there.
struct ResultPage {
  char from;
  int page;  // from 1
  Written written;
  uint32_t changedTag = 0;  // as in ExpectedPage
};

// A file a command leaves and its pages.
struct ResultFile {
  std::string file;  // a placeholder of the test's command line
  std::vector<ResultPage> pages;
};

// libtiff reads `result` saying nothing it did not say of the sources, with
// exactly the pages expected.
void ExpectDocument(const std::string &result, const std::vector<ExpectedPage> &expected);

}  // namespace tooltest
