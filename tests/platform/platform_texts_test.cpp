// The platform's text whose wording the player's guide relies on, word for word (the overlay's
// lamps are checked with the overlay's view). Every other test compares against the constants
// and functions of platform_texts.h.
#include "platform/platform_texts.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

TEST(PlatformTexts, MissingComponentWording) {
  EXPECT_EQ(missing_component_text("simulation clavier"),
            "Le module simulation clavier est manquant.");
}

}  // namespace
}  // namespace quorix
