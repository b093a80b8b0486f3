// Every catalogue test runs with the user's language set to one for which no
// catalogue of the suite is installed, so texts are their keys.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "fixtures/catalogue_env.h"

namespace {

class NoTranslation : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANGUAGE", "fr", 1);
    std::setlocale(LC_ALL, "");
    fixtures::bind_test_catalogues();
  }
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoTranslation);

}  // namespace
