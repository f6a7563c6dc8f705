#include "voice/key_names.h"
#include "voice/voice_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorix::voice {
namespace {

struct Case {
  const char* text;
  KeyUse use;
  const char* keys;                  // what the panel stores
  std::vector<std::string> unknown;  // in order
};

TEST(KeyNames, TypedStringsAreReadAsStoredAndUnknownNamesAreNamed) {
  const std::vector<Case> cases = {
      {" Ctrl + Shift + A ", KeyUse::Command, "ctrl+shift+a", {}},
      {"ctrl+bidule", KeyUse::Command, "ctrl+bidule", {"bidule"}},
      {"é", KeyUse::Command, "é", {"é"}},
      {"ctrl++", KeyUse::Command, "ctrl+numplus", {}},
      {"+", KeyUse::Command, "numplus", {}},
      {"ctrl+++a", KeyUse::Command, "ctrl+numplus+a", {}},
      {"a++b", KeyUse::Command, "a+b", {}},  // a doubled separator, as the key press reads it
      {"shift+mouseleft", KeyUse::Command, "shift+mouseleft", {}},
      {"page up", KeyUse::Command, "page up", {}},
      {"iso102", KeyUse::Command, "iso102", {}},
      {"x+bidule+x+bidule", KeyUse::Command, "x+bidule+x+bidule", {"bidule"}},
      // The listen hotkey carries no blanks: a spaced alias becomes its one-word name.
      {"Ctrl + Page Up", KeyUse::ListenHotkey, "ctrl+pageup", {}},
      {"ctrl+f13+truc", KeyUse::ListenHotkey, "ctrl+f13+truc", {"truc"}},
      // The profile-cycle hotkey names its key by the layout's character.
      {"ctrl+é", KeyUse::ProfileHotkey, "ctrl+é", {}},
      {"ctrl+shift+bidule", KeyUse::ProfileHotkey, "ctrl+shift+bidule", {"bidule"}},
      {"ctrl+mouseleft", KeyUse::ProfileHotkey, "ctrl+mouseleft", {"mouseleft"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KeyStringCheck check = check_key_string(c.text, c.use);
    EXPECT_EQ(check.keys, c.keys);
    EXPECT_EQ(check.error, "");
    std::vector<std::string> unknown;
    for (const auto& u : check.unknown) unknown.push_back(u.name);
    EXPECT_EQ(unknown, c.unknown);
    EXPECT_EQ(check.ok(), c.unknown.empty());
  }
}

TEST(KeyNames, TheMessageNamesTheUnknownKeyAndTheClosestKnownOnes) {
  KeyStringCheck typo = check_key_string("ctrl+shfit+a", KeyUse::Command);
  ASSERT_EQ(typo.unknown.size(), 1u);
  EXPECT_EQ(typo.unknown[0].nearest.front(), "shift");
  EXPECT_EQ(key_check_message(typo), unknown_key_text("shfit", typo.unknown[0].nearest));

  // A character of the French layout: the key that prints it comes first.
  KeyStringCheck accent = check_key_string("é", KeyUse::Command);
  ASSERT_EQ(accent.unknown.size(), 1u);
  EXPECT_EQ(accent.unknown[0].nearest, (std::vector<std::string>{"2", "e"}));

  // The French names that the panel's key caps show point to the stored ones.
  for (auto [typed, stored] :
       {std::pair{"maj", "shift"}, {"suppr", "delete"}, {"entrée", "enter"}}) {
    KeyStringCheck french = check_key_string(typed, KeyUse::Command);
    ASSERT_EQ(french.unknown.size(), 1u) << typed;
    EXPECT_EQ(french.unknown[0].nearest.front(), stored) << typed;
  }

  // A name far from every other still gets the nearest ones, never a one-letter key.
  KeyStringCheck far = check_key_string("bidule", KeyUse::Command);
  ASSERT_EQ(far.unknown.size(), 1u);
  EXPECT_EQ(far.unknown[0].nearest.size(), 3u);
  for (const std::string& n : far.unknown[0].nearest) EXPECT_GT(n.size(), 1u) << n;
  EXPECT_EQ(key_check_message(far), unknown_key_text("bidule", far.unknown[0].nearest));

  EXPECT_EQ(key_check_message(check_key_string("ctrl+f", KeyUse::Command)), "");
}

TEST(KeyNames, RefusalsThatAreNotAboutOneName) {
  EXPECT_EQ(check_key_string("  ", KeyUse::Command).error, NO_KEY_GIVEN_TEXT);
  EXPECT_EQ(check_key_string("+ +", KeyUse::Command).keys, "numplus");
  KeyStringCheck order = check_key_string("a+ctrl", KeyUse::ProfileHotkey);
  EXPECT_FALSE(order.ok());
  EXPECT_EQ(order.error, not_a_modifier_text("a"));
  // The plus key is told how it was read.
  EXPECT_EQ(check_key_string("ctrl++", KeyUse::Command).notes.size(), 1u);
  EXPECT_TRUE(check_key_string("ctrl+a", KeyUse::Command).notes.empty());
}

TEST(KeyNames, KnownNamesPerUse) {
  EXPECT_TRUE(is_known_key_name("left shift", KeyUse::Command));
  EXPECT_FALSE(is_known_key_name("left shift", KeyUse::ListenHotkey));
  EXPECT_TRUE(is_known_key_name("mousemiddle", KeyUse::ListenHotkey));
  EXPECT_FALSE(is_known_key_name("Shift", KeyUse::Command));  // stored names are lower case
  EXPECT_TRUE(is_known_key_name("ù", KeyUse::ProfileHotkey));
  const auto names = known_key_names(KeyUse::Command);
  EXPECT_NE(std::find(names.begin(), names.end(), "mouseleft"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "f24"), names.end());
}

}  // namespace
}  // namespace quorix::voice
