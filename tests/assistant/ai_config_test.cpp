/*
 * Checks the assistant's configuration on disk, from the exact text a save writes to the values a
 * load gives back. The file tests work in a temporary folder, call load_ai_config and
 * save_ai_config directly or through AiConfigStore, and compare the result with
 * ai_config_defaults() or with the raw text. Two shapes of the document meet here: a save writes
 * fourteen keys, while a loaded document and the reset form hold fifteen, the extra one being
 * `voice`. The closing test leaves the file aside and checks the voice, model and response-length
 * tables.
 */
#include "assistant/ai_config.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/test/recording_file_sync.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"

namespace quorix::assistant {
namespace {

using test::TempDir;

// Gives the keys in the order the document holds them. Callers compare whole vectors, so a key in
// the wrong place fails just as a missing one does.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The order expected from a save. The reset form's order is derived from this list by inserting
// `voice`, so a change here moves both expectations.
const std::vector<std::string> SAVED_KEY_ORDER = {"name",
                                                  "confirm_commands",
                                                  "model",
                                                  "trigger_cooldown",
                                                  "custom_context",
                                                  "user_name",
                                                  "response_length",
                                                  "piper_voice",
                                                  "piper_length_scale",
                                                  "piper_noise_scale",
                                                  "radio_effect",
                                                  "game_log_enabled",
                                                  "game_log_announce_events",
                                                  "game_log_player_handle"};

// The whole text is compared, so indentation, key order, the form of numbers and the lack of a
// final newline all count.
TEST(AiConfigFile, SaveWritesFourteenKeysInOrderWithRealsAndRawUtf8) {
  TempDir dir;
  const auto path = dir / "ai_config.json";
  Json config = ai_config_defaults();  // holds `voice`, which is not saved
  config["name"] = "Élise";
  config["confirm_commands"] = true;
  config["model"] = "llama3.1:8b";
  config["trigger_cooldown"] = 3;  // an integer still goes out as a real
  // The line break must come out as the two characters \n inside the JSON string, while the
  // accents and the « » marks stay as raw UTF-8.
  config["custom_context"] = "Mon vaisseau : « Carrack »\nligne 2";
  config["user_name"] = "Jo";
  config["response_length"] = "short";
  config["piper_voice"] = "fr_FR-tom-medium";
  config["piper_length_scale"] = 0.8;
  config["piper_noise_scale"] = 1;
  config["radio_effect"] = true;
  config["game_log_player_handle"] = "Pilote";
  // A key the file format does not know: the expected text below has no trace of it.
  config["unknown"] = 1;
  save_ai_config(path, config);

  // The two game log switches were not set above, so their values here are the defaults: false for
  // enabled, true for the announcements.
  const std::string expected =
      "{\n"
      "  \"name\": \"Élise\",\n"
      "  \"confirm_commands\": true,\n"
      "  \"model\": \"llama3.1:8b\",\n"
      "  \"trigger_cooldown\": 3.0,\n"
      "  \"custom_context\": \"Mon vaisseau : « Carrack »\\nligne 2\",\n"
      "  \"user_name\": \"Jo\",\n"
      "  \"response_length\": \"short\",\n"
      "  \"piper_voice\": \"fr_FR-tom-medium\",\n"
      "  \"piper_length_scale\": 0.8,\n"
      "  \"piper_noise_scale\": 1.0,\n"
      "  \"radio_effect\": true,\n"
      "  \"game_log_enabled\": false,\n"
      "  \"game_log_announce_events\": true,\n"
      "  \"game_log_player_handle\": \"Pilote\"\n"
      "}";
  EXPECT_EQ(test::read_text(path), expected);
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(dir / "ai_config.json.tmp"));

  // Reading it back gives the fifteen keys, the saved values, and `voice` null.
  Json loaded = load_ai_config(path);
  EXPECT_EQ(loaded.size(), 15u);
  EXPECT_TRUE(loaded["voice"].is_null());
  for (const std::string& key : SAVED_KEY_ORDER) {
    // These two were set as the integers 3 and 1 and were written as 3.0 and 1.0, so they are
    // compared with their real values after the loop.
    if (key != "trigger_cooldown" && key != "piper_noise_scale") {
      EXPECT_EQ(loaded[key], config[key]) << key;
    }
  }
  EXPECT_EQ(loaded["trigger_cooldown"], 3.0);
  EXPECT_EQ(loaded["piper_noise_scale"], 1.0);
}

TEST(AiConfigFile, ReadsWithByteOrderMark) {
  TempDir dir;
  const auto path = dir / "ai_config.json";
  // The three bytes of the UTF-8 mark must not make the document count as damaged: the name would
  // then come back as the default. The absent model is filled in from the defaults.
  test::write_text(path, "\xEF\xBB\xBF{\"name\": \"Ève\", \"voice\": \"x\"}");
  Json loaded = load_ai_config(path);
  EXPECT_EQ(loaded["name"], "Ève");
  EXPECT_EQ(loaded["voice"], "x");  // kept by the reader, never written by a save
  EXPECT_EQ(loaded["model"], "llama3.2");
}

TEST(AiConfigFile, MissingOrDamagedFileGivesDefaults) {
  // Empty or truncated text, valid JSON whose top level is not an object, bytes that are not
  // UTF-8, and 300 nested arrays. All end in the full defaults, without an exception and without
  // keeping part of the content: the cut object with a name "x" does not give that name.
  const std::string damaged[] = {
      "",          "{",          "{\"name\": \"x\"",
      "[1, 2]",    "null",       "42",
      "\"texte\"", "\xff\xfe{}", std::string(300, '[') + std::string(300, ']'),
  };
  for (const std::string& bytes : damaged) {
    TempDir dir;
    test::write_text(dir / "ai_config.json", bytes);
    EXPECT_EQ(load_ai_config(dir / "ai_config.json"), ai_config_defaults()) << bytes;
  }
  TempDir dir;
  EXPECT_EQ(load_ai_config(dir / "absent.json"), ai_config_defaults());
  EXPECT_EQ(load_ai_config(dir.path()), ai_config_defaults());  // a folder
}

TEST(AiConfigFile, EmptyObjectGivesDefaultsAndNextSaveWritesEverything) {
  TempDir dir;
  const auto path = dir / "ai_config.json";
  test::write_text(path, "{}");
  Json loaded = load_ai_config(path);
  EXPECT_EQ(loaded, ai_config_defaults());
  save_ai_config(path, loaded);
  Json written = parse_json_text(test::read_text(path));
  EXPECT_EQ(keys_of(written), SAVED_KEY_ORDER);
  // Searched in the raw text, because comparing parsed numbers would not tell 3 from 3.0.
  EXPECT_NE(test::read_text(path).find("\"trigger_cooldown\": 3.0,"), std::string::npos);
}

// Each row stores one value and gives what the load makes of it. Scales are clamped, 3 to 2.0 and
// 0.1 to 0.5 for the length, -1 to 0.0 and 2 to 1.5 for the noise, and what is not a number gives
// the default. Switches turn false for empty or zero values and true for others such as "oui" or
// 2. A stored null is not a missing key: the announcements become false although their default is
// true.
TEST(AiConfigFile, ValidationOfLoadedValues) {
  struct Case {
    const char* key;
    Json stored;
    Json loaded;
  };
  const Case cases[] = {
      {"response_length", "bref", "normal"},
      {"response_length", " short", "normal"},
      {"response_length", 3, "normal"},
      {"response_length", "long", "long"},
      {"piper_voice", "fr_FR-inconnue", nullptr},
      {"piper_voice", 5, nullptr},
      {"piper_voice", "fr_FR-gilles-low", "fr_FR-gilles-low"},
      {"piper_length_scale", 3, 2.0},
      {"piper_length_scale", 0.1, 0.5},
      {"piper_length_scale", "abc", 1.0},
      {"piper_length_scale", "1.5", 1.5},
      {"piper_length_scale", nullptr, 1.0},
      {"piper_length_scale", true, 1.0},
      {"piper_noise_scale", -1, 0.0},
      {"piper_noise_scale", 2, 1.5},
      {"piper_noise_scale", "x", 0.667},
      {"piper_noise_scale", Json::array(), 0.667},
      {"radio_effect", "oui", true},
      {"radio_effect", "", false},
      {"radio_effect", 0, false},
      {"radio_effect", Json::array(), false},
      {"game_log_enabled", Json::object(), false},
      {"game_log_enabled", 2, true},
      {"game_log_announce_events", nullptr, false},
      {"game_log_player_handle", "  Pilote  ", "Pilote"},
      {"game_log_player_handle", nullptr, ""},
      {"name", "  Nova ", "  Nova "},  // the name is taken as stored
      {"trigger_cooldown", 60, 60},    // bounded only when taken into the controller
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The second key is foreign to the configuration; it must be dropped, which keeps the loaded
    // size at fifteen.
    Json document = {{c.key, c.stored}, {"other", "ignored"}};
    test::write_text(dir / "ai_config.json", document.dump());
    Json loaded = load_ai_config(dir / "ai_config.json");
    EXPECT_EQ(loaded[c.key], c.loaded) << c.key << " = " << c.stored.dump();
    EXPECT_FALSE(loaded.contains("other"));
    EXPECT_EQ(loaded.size(), 15u);
  }
}

TEST(AiConfigFile, ResetFormHasFifteenKeysWithVoiceSecond) {
  TempDir dir;
  AiConfigStore store(dir / "ai_config.json");
  store.write_reset_form();
  const std::string text = test::read_text(dir / "ai_config.json");
  Json written = parse_json_text(text);
  std::vector<std::string> expected = SAVED_KEY_ORDER;
  // Index 1 puts `voice` straight after `name`, the place the reset form gives it.
  expected.insert(expected.begin() + 1, "voice");
  EXPECT_EQ(keys_of(written), expected);
  EXPECT_TRUE(written["voice"].is_null());
  EXPECT_NE(text.find("\"trigger_cooldown\": 3.0,"), std::string::npos);
  EXPECT_NE(text.find("\"piper_length_scale\": 1.0,"), std::string::npos);
  EXPECT_NE(text.find("\"piper_noise_scale\": 0.667,"), std::string::npos);
  // The form read back equals the defaults, so a reset and a missing file lead to the same
  // configuration.
  EXPECT_EQ(store.load(), ai_config_defaults());
}

TEST(AiConfigFile, FailedSaveThrowsAndKeepsTheOldFile) {
  TempDir dir;
  // The parent folder does not exist: the save reports it with FileError and does not create the
  // folder.
  EXPECT_THROW(save_ai_config(dir / "missing" / "ai_config.json", ai_config_defaults()), FileError);
  // The disk refuses the new bytes: the old content stays.
  const auto path = dir / "ai_config.json";
  test::write_text(path, "{\"name\": \"Ancien\"}");
  RecordingFileSync sync;
  // The predicate accepts any path, so whichever file the save tries to sync is refused.
  sync.refuse_files([](const std::filesystem::path&) { return true; });
  AiConfigStore store(path, &sync);
  EXPECT_THROW(store.save(ai_config_defaults()), FileError);
  EXPECT_EQ(test::read_text(path), "{\"name\": \"Ancien\"}");
}

// Four threads share one store and save 25 times each, reading back after each save.
TEST(AiConfigFile, ConcurrentSavesNeverLeaveADamagedFile) {
  TempDir dir;
  AiConfigStore store(dir / "ai_config.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        Json config = ai_config_defaults();
        config["name"] = "Nom" + std::to_string(t);
        // Sizes run from 100 to 2500 characters, so a file mixed from two saves would show as
        // broken JSON or a wrong length.
        config["custom_context"] = std::string(static_cast<std::size_t>(100 * (i + 1)), 'x');
        store.save(config);
        Json back = store.load();
        // Only the prefix is checked, since another thread may have saved in between. A damaged
        // file would load as the defaults, whose name does not start with "Nom".
        ASSERT_TRUE(back["name"].get<std::string>().starts_with("Nom"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Json final_config = parse_json_text(test::read_text(dir / "ai_config.json"));
  EXPECT_EQ(keys_of(final_config), SAVED_KEY_ORDER);
  // Whichever thread saves last, that save is its own last one, with i = 24: 100 * 25 = 2500.
  EXPECT_EQ(final_config["custom_context"].get<std::string>().size(), 2500u);
}

TEST(AiConfigTables, VoicesModelsAndInstructions) {
  ASSERT_EQ(PIPER_VOICES.size(), 6u);
  EXPECT_EQ(PIPER_VOICES[0].id, "fr_FR-siwis-medium");
  EXPECT_EQ(PIPER_VOICES[5].id, "fr_FR-mls_1840-low");
  ASSERT_NE(find_piper_voice("fr_FR-upmc-medium"), nullptr);
  EXPECT_EQ(find_piper_voice("fr_FR-upmc-medium")->label, "UPMC — voix mixte (jessica/pierre)");
  // The lookup is case-sensitive: a different case in the language part finds nothing.
  EXPECT_EQ(find_piper_voice("FR_fr-upmc-medium"), nullptr);
  // The path is built from the parts of the id: fr_FR-tom-medium gives fr, fr_FR, tom and medium
  // as folders, then the id itself as the file's base name.
  EXPECT_EQ(piper_voice_url_base(PIPER_VOICES[2]),
            "https://huggingface.co/rhasspy/piper-voices/resolve/main/fr/fr_FR/tom/medium/"
            "fr_FR-tom-medium");
  // The other host is given with a final slash, which must not be doubled in the result.
  EXPECT_EQ(piper_voice_url_base(PIPER_VOICES[3], "http://127.0.0.1:8080/"),
            "http://127.0.0.1:8080/rhasspy/piper-voices/resolve/main/fr/fr_FR/gilles/low/"
            "fr_FR-gilles-low");

  Json models = available_models_json();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(keys_of(models[0]), (std::vector<std::string>{"id", "label", "description"}));
  EXPECT_EQ(models[1]["id"], "llama3.1:8b");
  EXPECT_EQ(models[0]["label"], "Llama 3.2 (3B) — léger");

  EXPECT_TRUE(is_response_length("short"));
  EXPECT_TRUE(is_response_length("normal"));
  EXPECT_TRUE(is_response_length("long"));
  EXPECT_FALSE(is_response_length("Short"));
  EXPECT_FALSE(is_response_length(""));
}

}  // namespace
}  // namespace quorix::assistant
