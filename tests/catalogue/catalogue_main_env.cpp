// Every catalogue test runs with the user's language set to one for which no
// catalogue of the suite is installed, so texts are their keys.
#include <gtest/gtest.h>

#include "fixtures/catalogue_env.h"

namespace {

class NoTranslation : public ::testing::Environment {
 public:
  void SetUp() override { fixtures::use_language("fr"); }
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoTranslation);

}  // namespace
