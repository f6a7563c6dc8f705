/*
 * Writes records through an ErrorLog in a temporary folder and judges it by the files it leaves:
 * their sizes, names and text. The log is opened before records are sent; if opening fails, they
 * are dropped without an error.
 */
#include "app/error_log.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(ErrorLog, RotatesBeforeALineWouldReachTheLimitAndKeepsTwoBackups) {
  TempDir dir;
  FakeClock clock;
  ErrorLog log(dir / "erreurs.log", clock);
  log.open();
  const std::string message(999, 'x');  // with the stamp and "[ERROR]": 1029 bytes a line
  const std::size_t line = 20 + 8 + 999 + 1;
  // The -1 keeps a full file strictly below the limit, so that one more line of this length forces
  // a rotation.
  const std::size_t per_file = (ERROR_LOG_MAX_BYTES - 1) / line;  // lines that fit under 1 MB
  // Four full rounds are more than the current file and two backups can hold, so the first round
  // must be dropped.
  for (int round = 0; round < 4; ++round)
    for (std::size_t i = 0; i < per_file; ++i) log.error(message);
  log.error("dernière");
  log.close();
  auto size = [&](const char* name) { return std::filesystem::file_size(dir / name); };
  EXPECT_EQ(size("erreurs.log.2"), per_file * line);
  EXPECT_EQ(size("erreurs.log.1"), per_file * line);
  EXPECT_LT(size("erreurs.log"), ERROR_LOG_MAX_BYTES);
  EXPECT_NE(read_text(dir / "erreurs.log").find("dernière"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "erreurs.log.3"));
  // Three files at most: the oldest round is gone.
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST(ErrorLog, AnUnopenableFileDiscardsRecordsSilently) {
  TempDir dir;
  FakeClock clock;
  ErrorLog log(dir / "no" / "such" / "erreurs.log", clock);
  log.open();
  EXPECT_FALSE(log.is_open());
  log.error("perdu");
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(ErrorLog, AppendsToAnExistingFile) {
  TempDir dir;
  FakeClock clock;
  write_text(dir / "erreurs.log", "ancienne ligne\n");
  ErrorLog log(dir / "erreurs.log", clock);
  log.open();
  log.error("nouvelle");
  log.close();
  std::string text = read_text(dir / "erreurs.log");
  EXPECT_EQ(text.rfind("ancienne ligne\n", 0), 0u);
  // 18 is " [ERROR] " (9), "nouvelle" (8) and the line break.
  EXPECT_EQ(text.substr(text.size() - 18), " [ERROR] nouvelle\n");
}

}  // namespace
}  // namespace quorix::test
