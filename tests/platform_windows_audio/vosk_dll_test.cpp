// libvosk.dll under Wine, loaded from the test program's own folder with its three runtime
// DLLs: the tests' generated model gives the same texts as the Linux libvosk on the very same
// WAV files (tools/vosk_reference.py wrote them and what the Linux library heard), from a
// plain folder and from folders whose names have accents.
#include "platform/windows/vosk_speech_windows.h"

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_windows_audio/audio_peer_client.h"

namespace quorix {
namespace {

constexpr std::size_t FED_BLOCK_BYTES = 16000;  // 8000 frames: what the listening loop feeds
constexpr std::size_t BYTES_PER_S = 32000;

#define REQUIRE_LIBVOSK_DLL()                                                          \
  do {                                                                                 \
    if (!std::filesystem::exists(executable_dir() / VOSK_DLL_FILE)) {                  \
      GTEST_SKIP() << "libvosk.dll absente de " << path_to_utf8(executable_dir())      \
                   << " (scripts/install-deps.sh, puis la construction la copie ici)"; \
    }                                                                                  \
  } while (false)

// Fed as the listening loop and the Linux reference feed it: half a second of silence, the
// speech, two seconds of silence; the texts of the utterances the recogniser ended.
std::vector<std::string> recognise(SpeechModel& model, const std::string& pcm) {
  auto recognizer = model.create_recognizer(16000);
  const std::string audio =
      std::string(BYTES_PER_S / 2, '\0') + pcm + std::string(2 * BYTES_PER_S, '\0');
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < audio.size(); at += FED_BLOCK_BYTES) {
    if (recognizer->accept_waveform(std::string_view(audio).substr(at, FED_BLOCK_BYTES))) {
      const Json result = Json::parse(recognizer->final_result(), nullptr, false);
      if (result.is_object() && result.contains("text") && result["text"].is_string()) {
        std::string text = result["text"].get<std::string>();
        if (!text.empty()) texts.push_back(text);
      }
    }
  }
  return texts;
}

struct Reference {
  std::filesystem::path dir;
  Json entries;
};

std::optional<Reference> read_reference(std::string& why) {
  auto dir = test::peer_dir("QUORIX_VOSK_REFERENCE");
  if (!dir) {
    why = "QUORIX_VOSK_REFERENCE absent : lancer par ctest";
    return std::nullopt;
  }
  Json entries = Json::parse(test::read_text(*dir / "reference.json"), nullptr, false);
  if (!entries.is_array() || entries.empty()) {
    why = "référence illisible dans " + path_to_utf8(*dir);
    return std::nullopt;
  }
  return Reference{*dir, entries};
}

std::filesystem::path model_dir() {
  auto dir = test::peer_dir("QUORIX_TEST_MODEL_DIR");
  return dir ? *dir : std::filesystem::path();
}

void copy_model(const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy(model_dir(), to, std::filesystem::copy_options::recursive);
}

class VoskDll : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_LIBVOSK_DLL();
    std::string why;
    auto reference = read_reference(why);
    ASSERT_TRUE(reference) << why;
    reference_ = *reference;
    ASSERT_FALSE(model_dir().empty()) << "QUORIX_TEST_MODEL_DIR absent";
    ASSERT_TRUE(engine_.available()) << engine_.load_failure();
    engine_.set_log_level(-1);
  }

  std::string first_wav_pcm() const {
    return test::wav_pcm(reference_.dir / reference_.entries.at(0).at("wav").get<std::string>());
  }
  std::vector<std::string> first_texts() const {
    return reference_.entries.at(0).at("linux_texts").get<std::vector<std::string>>();
  }

  Reference reference_;
  WindowsVoskSpeechEngine engine_{{executable_dir()}};
};

TEST_F(VoskDll, IsLoadedFromTheProgramsFolder) {
  EXPECT_EQ(engine_.library_file(), executable_dir() / VOSK_DLL_FILE);
  EXPECT_TRUE(engine_.load_failure().empty());
}

TEST_F(VoskDll, HearsWhatTheLinuxLibraryHeardInTheSameFiles) {
  auto model = engine_.load_model(model_dir());
  for (const auto& entry : reference_.entries) {
    const std::string wav = entry.at("wav").get<std::string>();
    const auto linux_texts = entry.at("linux_texts").get<std::vector<std::string>>();
    SCOPED_TRACE(wav + " : " + entry.at("phrase").get<std::string>());
    // The reference must itself be right, or equal texts would prove little.
    ASSERT_EQ(linux_texts, std::vector<std::string>{entry.at("phrase").get<std::string>()});
    const std::string pcm = test::wav_pcm(reference_.dir / wav);
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(recognise(*model, pcm), linux_texts);
  }
}

TEST_F(VoskDll, ModelFoldersWithAccentsAreOpened) {
  test::TempDir dir;
  // "modèle" is in the ANSI code page; "Hélène" above it as a player's profile would be.
  for (const char* name : {"modèle", "Hélène/Mes modèles/modèle français"}) {
    SCOPED_TRACE(name);
    const auto folder = dir / name;
    copy_model(folder);
    const auto argument = vosk_model_path_argument(folder);
    ASSERT_TRUE(argument);
    auto model = engine_.load_model(folder);
    EXPECT_EQ(recognise(*model, first_wav_pcm()), first_texts());
  }
}

TEST_F(VoskDll, AFolderWithoutAModelIsNamedInTheRefusal) {
  test::TempDir dir;
  for (const char* name : {"vide", "dossier modèle vide"}) {
    const auto folder = dir / name;
    std::filesystem::create_directories(folder / "am");
    try {
      engine_.load_model(folder);
      ADD_FAILURE() << "un modèle a été fait de " << name;
    } catch (const SpeechError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Échec de la création du modèle depuis « " + path_to_utf8(folder) + " »");
    }
  }
}

TEST(VoskModelPathArgument, GivesANameTheNarrowRuntimeOpensOrNothing) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool ascii_expected;
  };
  // Plain names pass as they are; an accented one becomes its short form or its ANSI
  // spelling; either way the narrow C runtime finds the folder's file under it.
  for (const Case& c :
       {Case{"plain model", true}, Case{"modèle", false}, Case{"Hélène/modèle", false}}) {
    SCOPED_TRACE(c.name);
    const auto folder = dir / c.name;
    test::write_text(folder / "conf" / "model.conf", "--min-active=200\n");
    const auto argument = vosk_model_path_argument(folder);
    ASSERT_TRUE(argument);
    if (c.ascii_expected) {
      EXPECT_EQ(*argument, path_to_utf8(folder));
    }
    std::FILE* file = std::fopen((*argument + "\\conf\\model.conf").c_str(), "rb");
    EXPECT_NE(file, nullptr) << *argument;
    if (file) std::fclose(file);
  }
  EXPECT_FALSE(vosk_model_path_argument({}));
}

TEST(WindowsVoskSpeechEngine, AMissingLibraryIsAMissingComponent) {
  test::TempDir dir;
  test::write_text(dir / "bad" / VOSK_DLL_FILE, "pas une bibliothèque");
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> dirs;
    const char* failure_part;
  };
  const std::vector<Case> cases = {
      {"no folder", {}, "libvosk.dll introuvable"},
      {"folders without it", {dir / "absent", dir.path()}, "libvosk.dll introuvable"},
      {"a file that is no library", {dir / "bad"}, "bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowsVoskSpeechEngine engine(c.dirs);
    EXPECT_FALSE(engine.available());
    EXPECT_FALSE(engine.library_file());
    EXPECT_NE(engine.load_failure().find(c.failure_part), std::string::npos)
        << engine.load_failure();
    EXPECT_EQ(engine.missing_component(), "vosk");
    engine.set_log_level(-1);  // does nothing, and does not crash
    try {
      engine.load_model(dir.path());
      ADD_FAILURE() << "a model without the library";
    } catch (const SpeechError& e) {
      EXPECT_EQ(std::string(e.what()), missing_component_text("vosk"));
    }
  }
}

}  // namespace
}  // namespace quorix
