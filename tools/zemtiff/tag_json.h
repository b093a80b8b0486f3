// One tag of the driver's tag list as JSON, with every value: the object the
// `tags --json` output holds per tag (key names in zemtiff.1).
#pragma once

#include <nlohmann/json.hpp>

#include "zemtiffn.h"

namespace zemtiff {

nlohmann::json tag_json(ZemtTag *tag);

}  // namespace zemtiff
