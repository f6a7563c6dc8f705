/*
 * Checks what VoskSpeechEngine reports when it has nothing to recognise speech with. One test runs
 * the real library against folders that hold no model, another gives the engine no library it can
 * load; in both, load_model must throw SpeechError with the exact text for that cause. The last
 * test fixes which folder the library search starts with.
 */
#include "platform/linux/audio/vosk_speech.h"

#include <gtest/gtest.h>

#include "platform/platform_texts.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

const std::filesystem::path VOSK_DIR =
    std::filesystem::path(QUORIX_SOURCE_DIR) / "third_party/vosk";

// This is a macro because GTEST_SKIP returns from the function it stands in: in a helper function
// it would end the helper and the test would run on. The do/while makes it a single statement.
#define REQUIRE_LIBVOSK()                                                                \
  do {                                                                                   \
    if (!std::filesystem::exists(VOSK_DIR / VOSK_LIBRARY_FILE)) {                        \
      GTEST_SKIP() << "libvosk absente de " << VOSK_DIR << " (scripts/install-deps.sh)"; \
    }                                                                                    \
  } while (false)

TEST(VoskSpeechEngine, TheRealLibraryRefusesAFolderWithoutAModel) {
  REQUIRE_LIBVOSK();
  test::TempDir dir;
  // The first folder does not exist, so a successful load also shows that the search goes on to
  // the next one.
  VoskSpeechEngine engine({dir / "nowhere", VOSK_DIR});
  ASSERT_TRUE(engine.available()) << engine.load_failure();
  EXPECT_EQ(engine.library_file(), VOSK_DIR / VOSK_LIBRARY_FILE);
  engine.set_log_level(-1);

  // An empty folder, and one that passes the folder test ("am" and "conf") but holds nothing.
  std::filesystem::create_directories(dir / "shell" / "am");
  std::filesystem::create_directories(dir / "shell" / "conf");
  for (const auto& folder : {dir / "empty", dir / "shell"}) {
    std::filesystem::create_directories(folder);
    try {
      engine.load_model(folder);
      FAIL() << "a model was made from " << folder;
    } catch (const SpeechError& e) {
      EXPECT_EQ(std::string(e.what()), model_not_created_from_text(folder.string()));
    }
  }
}

TEST(VoskSpeechEngine, AMissingLibraryIsAMissingComponent) {
  test::TempDir dir;
  // A file with the right name and the wrong content makes the loading itself fail, not the search
  // for the file.
  test::write_text(dir / "bad" / VOSK_LIBRARY_FILE, "pas une bibliothèque");
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> dirs;
  };
  const std::vector<Case> cases = {
      {"no folder", {}},
      {"folders without it", {dir / "absent", dir.path()}},
      {"a file that is no library", {dir / "bad"}},
  };
  for (const auto& c : cases) {
    VoskSpeechEngine engine(c.dirs);
    EXPECT_FALSE(engine.available()) << c.what;
    EXPECT_FALSE(engine.library_file()) << c.what;
    EXPECT_FALSE(engine.load_failure().empty()) << c.what;
    EXPECT_EQ(engine.missing_component(), "vosk");
    engine.set_log_level(-1);  // nothing to quiet, nothing happens
    try {
      // The folder given exists, yet the error must name the missing library and not the model.
      engine.load_model(dir.path());
      FAIL() << c.what;
    } catch (const SpeechError& e) {
      EXPECT_EQ(e.what(), missing_component_text("vosk")) << c.what;
    }
  }
}

TEST(VoskSpeechEngine, SearchesBesideTheExecutableFirst) {
  const auto dirs = vosk_search_dirs("/opt/quorix");
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs.front(), std::filesystem::path("/opt/quorix"));
}

}  // namespace
}  // namespace quorix
