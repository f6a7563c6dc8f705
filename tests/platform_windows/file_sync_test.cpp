// The flush of a saved file on Windows, the facility that every save of player data is handed.
#include "platform/windows/windows_file_sync.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

TEST(WindowsFileSync, FlushesWhatExistsAndSaysWhatDoesNot) {
  test::TempDir dir;
  WindowsFileSync sync;
  const auto file = dir / "modèle" / "réglages.json";
  test::write_text(file, "{}");
  EXPECT_NO_THROW(sync.flush_file(file));
  EXPECT_NO_THROW(sync.flush_folder(file.parent_path()));
  EXPECT_THROW(sync.flush_file(dir / "absent.json"), FileError);

  write_json_file_atomic(file, Json{{"voix", "Zoé"}}, ".tmp", &sync);
  EXPECT_EQ(read_json_file(file), (Json{{"voix", "Zoé"}}));
}

}  // namespace
}  // namespace quorix
