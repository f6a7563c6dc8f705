/*
 * Checks the assistant's settings as they pass between the configuration document, the AiSettings
 * structure and the payload sent to the page. At start-up ai_settings_from_config gives a usable
 * value for each field, falling back to a default where needed, while the accept_ functions used
 * for changes can also refuse, by returning an empty optional. The voice speed needs care, since
 * it is stored as its inverse. The last tests compare the system prompt word for word with text
 * assembled from the constants above them.
 */
#include "assistant/ai_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "assistant/system_prompt.h"

namespace quorix::assistant {
namespace {

TEST(AiSettingsStartUp, FieldsFromLoadedConfig) {
  AiSettings defaults = ai_settings_from_config(ai_config_defaults());
  EXPECT_EQ(defaults.ai_name, "Tarsa");
  EXPECT_EQ(defaults.ai_model, "llama3.2");
  EXPECT_EQ(defaults.trigger_cooldown, 3.0);
  EXPECT_EQ(defaults.piper_noise_scale, 0.667);
  EXPECT_TRUE(defaults.game_log_announce);
  EXPECT_FALSE(defaults.piper_voice);

  Json config = ai_config_defaults();
  // Empty texts are not treated alike: an empty name is kept, while an empty model falls back to
  // the default one.
  config["name"] = "";
  config["model"] = "";
  config["custom_context"] = nullptr;
  config["user_name"] = "  Jo ";
  // A non-empty string counts as true.
  config["confirm_commands"] = "yes";
  config["trigger_cooldown"] = 60;
  config["piper_voice"] = "fr_FR-siwis-low";
  AiSettings s = ai_settings_from_config(config);
  EXPECT_EQ(s.ai_name, "");  // taken unchanged
  EXPECT_EQ(s.ai_model, "llama3.2");
  EXPECT_EQ(s.ai_custom_context, "");
  EXPECT_EQ(s.user_name, "  Jo ");  // not trimmed at start-up
  EXPECT_TRUE(s.confirm_commands_voice);
  EXPECT_EQ(s.trigger_cooldown, 60.0);  // no ceiling at start-up
  EXPECT_EQ(s.piper_voice, "fr_FR-siwis-low");

  // Start-up has a floor but no ceiling: 0.1 becomes 0.5 and 10 stays. Numbers written as text are
  // read. What is not a finite number gives the default 3.0, so infinity does not become a large
  // delay.
  const std::pair<Json, double> cooldowns[] = {
      {0.1, 0.5},
      {"2.5", 2.5},
      {"abc", 3.0},
      {nullptr, 3.0},
      {std::numeric_limits<double>::infinity(), 3.0},
      {10, 10.0},
  };
  for (const auto& [stored, used] : cooldowns) {
    config["trigger_cooldown"] = stored;
    EXPECT_EQ(ai_settings_from_config(config).trigger_cooldown, used) << stored.dump();
  }

  // Null and a number are not texts, so both fields take their defaults, even the name, which
  // keeps an empty string.
  config["model"] = nullptr;
  config["name"] = 12;
  AiSettings wrong_types = ai_settings_from_config(config);
  EXPECT_EQ(wrong_types.ai_model, "llama3.2");
  EXPECT_EQ(wrong_types.ai_name, "Tarsa");
}

TEST(AiSettingsStartUp, ToConfigRoundTrip) {
  AiSettings s;
  s.ai_name = "Nova";
  s.piper_voice = "fr_FR-tom-medium";
  s.trigger_cooldown = 4.5;
  s.game_log_announce = false;
  Json config = ai_settings_to_config(s);
  // Fourteen keys, as in the saved file: `voice` has no field in the settings.
  EXPECT_EQ(config.size(), 14u);
  EXPECT_EQ(config.begin().key(), "name");
  EXPECT_EQ(config["game_log_announce_events"], false);
  AiSettings back = ai_settings_from_config(config);
  EXPECT_EQ(back.ai_name, "Nova");
  EXPECT_EQ(back.piper_voice, "fr_FR-tom-medium");
  EXPECT_EQ(back.trigger_cooldown, 4.5);
  EXPECT_FALSE(back.game_log_announce);
  // Having no voice is written as a null value, not by leaving the key out.
  EXPECT_TRUE(ai_settings_to_config(AiSettings{})["piper_voice"].is_null());
}

// In the expected columns an empty optional means refused, and "" means accepted and cleared.
// Blank or null text clears the user name and the context but is refused for the name and the
// model, which therefore keep their value. The number 42 is refused by all five setters. The
// length must match one of the three known words after trimming, in lower case.
TEST(AiSetters, TextSetters) {
  struct Case {
    Json arg;
    std::optional<std::string> name, model, user_name, context, length;
  };
  const std::optional<std::string> no;
  const Case cases[] = {
      {"  Nova  ", "Nova", "Nova", "Nova", "Nova", no},
      {"   ", no, no, "", "", no},
      {"", no, no, "", "", no},
      {nullptr, no, no, "", "", no},
      {42, no, no, no, no, no},
      {" short ", "short", "short", "short", "short", "short"},
      {"normal", "normal", "normal", "normal", "normal", "normal"},
      {"long", "long", "long", "long", "long", "long"},
      {"LONG", "LONG", "LONG", "LONG", "LONG", no},
      {"llama3.1:8b", "llama3.1:8b", "llama3.1:8b", "llama3.1:8b", "llama3.1:8b", no},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept_ai_name(c.arg), c.name) << c.arg.dump();
    EXPECT_EQ(accept_ai_model(c.arg), c.model) << c.arg.dump();
    EXPECT_EQ(accept_user_name(c.arg), c.user_name) << c.arg.dump();
    EXPECT_EQ(accept_custom_context(c.arg), c.context) << c.arg.dump();
    EXPECT_EQ(accept_response_length(c.arg), c.length) << c.arg.dump();
  }
}

// Out-of-range numbers are moved to the nearest bound: 0.5 to 10 for the cooldown, 0 to 1.5 for
// the noise, 0.5 to 2 for the speed. So 60 gives 10.0, 1.5 and 2.0, and -3 gives 0.5, 0.0 and 0.5.
// Text is read as a number and true counts as 1, but what cannot be read is refused, not replaced
// by a default. "1e999" is too large for a double and ends at the upper bounds.
TEST(AiSetters, NumberSettersClamp) {
  struct Case {
    Json arg;
    std::optional<double> cooldown, noise, speed;
  };
  const std::optional<double> no;
  const Case cases[] = {
      {60, 10.0, 1.5, 2.0},      {0.1, 0.5, 0.1, 0.5},         {-3, 0.5, 0.0, 0.5},
      {"2.5", 2.5, 1.5, 2.0},    {" 1.25 ", 1.25, 1.25, 1.25}, {"abc", no, no, no},
      {"", no, no, no},          {nullptr, no, no, no},        {Json::array(), no, no, no},
      {true, 1.0, 1.0, 1.0},     {10, 10.0, 1.5, 2.0},         {0.5, 0.5, 0.5, 0.5},
      {"1e999", 10.0, 1.5, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept_trigger_cooldown(c.arg), c.cooldown) << c.arg.dump();
    EXPECT_EQ(accept_piper_noise_scale(c.arg), c.noise) << c.arg.dump();
    std::optional<PiperSpeed> speed = accept_piper_speed(c.arg);
    // Checked with ASSERT, so that the block below reads c.speed only when it holds a value.
    ASSERT_EQ(speed.has_value(), c.speed.has_value()) << c.arg.dump();
    if (speed) {
      EXPECT_EQ(speed->speed, *c.speed);
      // The inverse is taken of the clamped speed: 60 becomes 2.0, which gives 0.5.
      EXPECT_EQ(speed->length_scale, 1.0 / *c.speed);
    }
  }
}

TEST(AiSetters, SpeedIsStoredAsItsInverseAndReportedBack) {
  std::optional<PiperSpeed> speed = accept_piper_speed(1.25);
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->speed, 1.25);
  EXPECT_EQ(speed->length_scale, 0.8);
  AiSettings s;
  s.piper_length_scale = speed->length_scale;
  // Despite its key, the payload carries the speed and not the stored scale: 1.25 is stored as 1 /
  // 1.25 = 0.8 and comes back as 1 / 0.8 = 1.25.
  EXPECT_EQ(ai_state_payload(Json::array(), true, s)["piperLengthScale"], 1.25);

  std::optional<PiperSpeed> fast = accept_piper_speed(4);
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->speed, 2.0);
  EXPECT_EQ(fast->length_scale, 0.5);
  // Zero has no inverse, so the normal speed is given.
  EXPECT_EQ(piper_speed_from_length_scale(0.0), 1.0);
  EXPECT_EQ(piper_speed_from_length_scale(2.0), 0.5);
}

// Two optionals are nested here: the outer one says whether the choice is accepted, the inner one
// which voice it is. Blank or null is a valid choice of no voice, whereas an unknown id, another
// case or a number is refused.
TEST(AiSetters, PiperVoice) {
  const std::pair<Json, std::optional<std::string>> accepted[] = {
      {" fr_FR-tom-medium ", "fr_FR-tom-medium"},
      {"fr_FR-mls_1840-low", "fr_FR-mls_1840-low"},
      {"", std::nullopt},  // no voice
      {"   ", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [arg, voice] : accepted) {
    std::optional<PiperVoiceChoice> choice = accept_piper_voice(arg);
    ASSERT_TRUE(choice) << arg.dump();
    EXPECT_EQ(choice->voice_id, voice) << arg.dump();
  }
  for (const Json& refused : {Json("fr_FR-inconnue"), Json("FR_FR-TOM-MEDIUM"), Json(3)})
    EXPECT_FALSE(accept_piper_voice(refused)) << refused.dump();
}

// The vectors compare in order, so moving a payload key fails this test even when its value is
// right.
TEST(AiState, PayloadKeysInOrder) {
  AiSettings s;
  s.piper_voice = "fr_FR-siwis-medium";
  Json history = Json::array({{{"role", "user"}, {"content", "Salut"}}});
  Json payload = ai_state_payload(history, false, s);
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "history", "voiceOutput", "name", "confirmCommands", "model", "availableModels",
                "triggerCooldown", "customContext", "userName", "responseLength", "piperVoice",
                "piperLengthScale", "piperNoiseScale", "radioEffect", "gameLogEnabled",
                "gameLogAnnounce", "gameLogPlayerHandle", "gameLogPath"}));
  EXPECT_EQ(payload["history"], history);
  EXPECT_EQ(payload["voiceOutput"], false);
  EXPECT_EQ(payload["piperVoice"], "fr_FR-siwis-medium");
  EXPECT_EQ(payload["availableModels"], available_models_json());
  EXPECT_EQ(payload["gameLogAnnounce"], true);
  s.piper_voice.reset();
  EXPECT_TRUE(ai_state_payload(history, true, s)["piperVoice"].is_null());
}

// --- System prompt --------------------------------------------------------------------------

const std::string FIRST_BEFORE =
    "Tu es Tarsa, un copilote embarqué dans une application de QUORIX pour Star Citizen. "
    "Réponds en français, sur un ton amical. ";
// Starts with a space, and the text before ends with one, so a length instruction goes between
// them without spacing of its own.
const std::string FIRST_AFTER =
    " Tu connais bien les mécaniques et les commandes clavier de Star Citizen et tu peux aider "
    "l'utilisateur à comprendre le jeu, mais tu peux aussi discuter de sujets généraux.";
const std::string USER_PARAGRAPH =
    "L'utilisateur s'appelle Jo. Adresse-toi à lui/elle par ce prénom de temps en temps, de "
    "façon naturelle (pas à chaque phrase), pour rendre la conversation plus personnelle.";
// Ends with a colon; the user's context follows on a new line.
const std::string CONTEXT_INTRO =
    "Voici des informations supplémentaires fournies par l'utilisateur (lore, règles maison, "
    "contexte de sa partie...), à prendre en compte en priorité dans tes réponses si elles sont "
    "pertinentes. Base-toi STRICTEMENT sur ces informations pour tout ce qui concerne des faits "
    "précis (distances, noms de lieux, de stations, de jump points, procédures...) : n'invente "
    "jamais un détail chiffré ou un nom qui n'y figure pas explicitement. Si l'information "
    "demandée n'est pas dans ce contexte, dis-le clairement plutôt que d'inventer une réponse "
    "plausible :";

TEST(SystemPrompt, EachLengthInstruction) {
  for (const auto& entry : RESPONSE_LENGTH_INSTRUCTIONS) {
    EXPECT_EQ(ai_system_prompt("Tarsa", "", "", entry.key),
              FIRST_BEFORE + std::string(entry.instruction) + FIRST_AFTER)
        << entry.key;
  }
  const std::string normal =
      FIRST_BEFORE + std::string(*find_response_length_instruction("normal")) + FIRST_AFTER;
  EXPECT_EQ(ai_system_prompt("Tarsa"), normal);
  // An unknown length is not an error: it gives the normal instruction, the same as leaving the
  // argument out.
  EXPECT_EQ(ai_system_prompt("Tarsa", "", "", "court"), normal);
  EXPECT_NE(find_response_length_instruction("short")->find("15 mots maximum"),
            std::string_view::npos);
}

TEST(SystemPrompt, UserNameAndContextParagraphs) {
  const std::string first =
      FIRST_BEFORE + std::string(*find_response_length_instruction("long")) + FIRST_AFTER;
  // Blanks around the context are trimmed. An empty user name adds no paragraph, not even an empty
  // one.
  EXPECT_EQ(ai_system_prompt("Tarsa", "  Je pilote un Cutlass.\n ", "", "long"),
            first + "\n\n" + CONTEXT_INTRO + "\nJe pilote un Cutlass.");
  // A context of blanks alone counts as none, and " Jo " is trimmed before it enters the sentence.
  EXPECT_EQ(ai_system_prompt("Tarsa", " \n ", " Jo ", "long"), first + "\n\n" + USER_PARAGRAPH);
  // With both present, the user's paragraph comes before the context, with a blank line between
  // them.
  EXPECT_EQ(ai_system_prompt("Tarsa", "Contexte", "Jo", "long"),
            first + "\n\n" + USER_PARAGRAPH + "\n\n" + CONTEXT_INTRO + "\nContexte");
  // The name is put in as given.
  EXPECT_TRUE(ai_system_prompt(" Nova ", "", "").starts_with("Tu es  Nova , un copilote"));
}

}  // namespace
}  // namespace quorix::assistant
