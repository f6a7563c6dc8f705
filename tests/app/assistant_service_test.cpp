// The assistant on its own, on a folder of its own with recording stand-ins for the network,
// the child processes and what the controller gives it: what it does with the settings that
// speech output and the reset ask of it.
#include "app/assistant_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/test/recording_http.h"
#include "platform/test/recording_process.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {
// Its own names: test files are built together in one unit.
namespace assistant_service_cases {

class AssistantServiceTest : public ::testing::Test {
 protected:
  Json stored() const { return read_json_file(dir / assistant::AI_CONFIG_FILE); }

  TempDir dir;
  FakeClock clock;
  RecordingHttpClient http;
  RecordingProcessRunner processes;
  AssistantService assistant{dir.path(),
                             clock,
                             nullptr,
                             http,
                             processes,
                             assistant::ServerManagerSettings{},
                             nullptr,
                             AssistantHost{
                                 .log = [](std::string_view, std::string_view) {},
                                 .push = [](std::string_view) {},
                                 .overlay_set_ai = [](std::string_view) {},
                                 .game_state_block = [] { return std::string(); },
                                 .say = [](const std::string&) {},
                             }};
};

// Speech output deleted a voice's files: the choice goes only when it was that voice, and the
// file follows.
TEST_F(AssistantServiceTest, ADeletedVoiceIsForgottenOnlyWhenItIsTheSelectedOne) {
  struct Case {
    const char* deleted;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"fr_FR-tom-medium", std::nullopt},
      {"fr_FR-siwis-medium", "fr_FR-tom-medium"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(assistant.ai_set_piper_voice("fr_FR-tom-medium"), "fr_FR-tom-medium");
    assistant.forget_voice(c.deleted);
    EXPECT_EQ(assistant.settings().piper_voice, c.kept) << c.deleted;
    EXPECT_EQ(assistant.speech_settings().piper_voice, c.kept) << c.deleted;
    EXPECT_EQ(stored()["piper_voice"], c.kept ? Json(*c.kept) : Json(nullptr)) << c.deleted;
  }
}

// A reset whose file cannot be written still puts the defaults in force, and tells its caller,
// which says so in the journal.
TEST_F(AssistantServiceTest, AResetThatCannotWriteItsFileKeepsTheDefaultsAndReportsIt) {
  ASSERT_EQ(assistant.ai_set_name("Nova"), "Nova");
  ASSERT_EQ(assistant.ai_set_piper_voice("fr_FR-tom-medium"), "fr_FR-tom-medium");
  const auto file = dir / assistant::AI_CONFIG_FILE;
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "occupé");  // nothing can be renamed over it

  EXPECT_THROW(assistant.reset(), std::exception);
  EXPECT_EQ(assistant.assistant_name(), assistant::AiSettings{}.ai_name);
  EXPECT_EQ(assistant.settings().piper_voice, std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(file / "occupé"));
}

}  // namespace assistant_service_cases
}  // namespace
}  // namespace quorix::test
