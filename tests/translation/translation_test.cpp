// With a German catalogue of the suite installed for the user's language, the
// driver's name and its warning come out in German, cut to their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <utf8.h>

#include "fixtures/catalogue_env.h"
#include "zemiftif.h"
#include "zemlocn.h"

namespace {

using fixtures::ShownBoxes;
using fixtures::StandInEngine;

class German : public ::testing::Environment {
 public:
  void SetUp() override { fixtures::use_language("de"); }
};
// Registered while the program's globals are set up, hence before any test starts, so the language
// is already chosen when the first test calls the driver. gtest takes ownership of the object and
// deletes it.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new German);

const std::string kGermanName = "TIFF-Bild (*.TIF)";

// The buffer is filled with x to show where writing ends: the name takes 17 bytes, its zero byte
// lies at index 17, and index 18 must be untouched.
TEST(Translation, GetNameGivesTheLocalisedName) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ZemTiffGetName(buffer), 0);
  EXPECT_EQ(std::string(buffer), kGermanName);
  EXPECT_EQ(buffer[kGermanName.size() + 1], 'x');
}

// An unknown key stands for its own text. LocTextLength leaves out the closing zero byte and gives
// 11 for "no such key", whereas LocTextFind counts it and gives 12.
TEST(Translation, LocTextGivesTheTranslationOrTheKey) {
  EXPECT_EQ(LocTextLength("TIFF (*.TIF)"), int32_t(kGermanName.size()));
  EXPECT_EQ(LocTextLength("no such key"), 11);
  char buffer[64];
  EXPECT_EQ(std::string(LocTextGet(buffer, "TIFF (*.TIF)", sizeof buffer)), kGermanName);
  // With no buffer to copy to, the call still returns the text.
  EXPECT_EQ(std::string(LocTextGet(nullptr, "TIFF (*.TIF)", 0)), kGermanName);

  uint32_t size = 0;
  uintptr_t ref = LocTextFind("Can't load file driver", &size);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(size, std::strlen("Dateitreiber kann nicht geladen werden") + 1);
  EXPECT_STREQ(LocTextFetch(buffer, ref, size), "Dateitreiber kann nicht geladen werden");

  // A zero reference tells the caller that there is no translation, yet the size is set, here for
  // the key itself.
  EXPECT_EQ(LocTextFind("no such key", &size), 0u);
  EXPECT_EQ(size, 12u);
}

// A copy ends where its buffer does, and never inside a character: "ü" takes
// two bytes, and a buffer whose end falls between them leaves it out whole.
TEST(Translation, CopiesAreCutAtACharacterBoundary) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // A size of 6 leaves five bytes of text and the zero byte, so the byte at index 6 must keep its
  // x.
  const char *text = LocTextGet(buffer, "Couldn't load file driver for %s files.", 6);
  EXPECT_EQ(text, buffer);
  EXPECT_STREQ(buffer, "Der D");
  EXPECT_EQ(buffer[6], 'x');
  uint32_t size = 0;
  uintptr_t ref = LocTextFind("Couldn't load file driver for %s files.", &size);
  char cut[20];
  // Nineteen bytes are left beside the zero byte. The text up to "f" takes 18, so only half of the
  // next character would fit.
  LocTextFetch(cut, ref, 20);  // room for "Der Dateitreiber f" and the first byte of "ü"
  EXPECT_STREQ(cut, "Der Dateitreiber f");
}

// Version 50.10 is older than the 51.180 the warning asks for, so the call fails and shows one
// box.
TEST(Translation, TheWarningIsLocalisedAndCutToItsBuffers) {
  StandInEngine engine("zemtiffn_50_10");
  ShownBoxes shown;
  EXPECT_EQ(ZemTiffGetFormatName(0, 0, 0, 0, 0), kErrEngineTooOld);
  ASSERT_EQ(shown.boxes.size(), 1u);
  const platform::ShownBox &box = shown.boxes[0];
  EXPECT_EQ(box.caption, "Dateitreiber kann nicht geladen werden");
  const std::string full =
      "Der Dateitreiber für " + kGermanName +
      "-Dateien konnte nicht geladen werden.\n"
      "Er benötigt eine ZEMTIFF-Bibliothek der Version 51.180 oder neuer.\n"
      "Die geladene Version von ZEMTIFF ist Version 50.10.\n"
      "Diese Warnung können Sie auch für andere Dateitreiber erhalten: für jeden Treiber, der eine ältere "
      "ZEMTIFF-Bibliothek vorfindet, öffnet sich dieses Fenster ebenso, äöüäöüäöüäöüäöüäöüäöüäöü.";
  // Makes sure that the uncut text is too long, as otherwise the cut would not be tested.
  ASSERT_GT(full.size(), 259u);
  EXPECT_LE(box.message.size(), 259u);
  // A UTF-8 character has at most four bytes, so leaving out a split one costs at most three: 259
  // - 3 = 256.
  EXPECT_GE(box.message.size(), 256u);
  // Finding the message at position 0 means that it is an unchanged beginning of the full text.
  EXPECT_EQ(full.rfind(box.message, 0), 0u) << box.message;
  EXPECT_TRUE(utf8::is_valid(box.message.begin(), box.message.end()));
}

TEST(Translation, TheVersionPhraseIsCutToItsBuffer) {
  StandInEngine engine("zemtiffn_empty_version");
  ShownBoxes shown;
  EXPECT_EQ(ZemTiffGetFormatCount(0, 0, nullptr), 0);
  ASSERT_EQ(shown.boxes.size(), 1u);
  // The phrase breaks off after its comma, and the full stop and newline behind it show that the
  // cut affects the phrase alone, not the rest of the message.
  EXPECT_NE(shown.boxes[0].message.find("\nDie geladene Version von ZEMTIFF hat überhaupt keine Versionsangaben, .\n"),
            std::string::npos)
      << shown.boxes[0].message;
}

}  // namespace
