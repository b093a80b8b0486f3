// Values a copy of a page would write that TIFF readers (libtiff among
// them) refuse, as damaged files hold them: a copy names the tag and
// writes nothing rather than pass such a value on.
#pragma once

#include <string>

#include "tools/zemtiff/document.h"

namespace zemtiff {

// Why the first such value of the page is refused ("YCbCrSubSampling (530)
// holds 2 0, ..."), or "" when the page has none.
std::string value_readers_reject(const Page &page);

}  // namespace zemtiff
