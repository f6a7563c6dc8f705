/*
 * Checks which gui folder is chosen: the one beside the executable wins once it holds index.html,
 * otherwise the source one is used.
 */
#include "app/data_folders.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

namespace fs = std::filesystem;

TEST(DataFolders, ResourceDir) {
  TempDir exe, source;
  write_text(source / "gui" / "index.html", "<html>");
  EXPECT_EQ(resolve_resource_dir(exe.path(), source / "gui"), source / "gui");
  fs::create_directories(exe / "gui");
  EXPECT_EQ(resolve_resource_dir(exe.path(), source / "gui"), source / "gui")
      << "a gui folder without its page does not count";
  write_text(exe / "gui" / "index.html", "<html>");
  EXPECT_EQ(resolve_resource_dir(exe.path(), source / "gui"), exe / "gui");
  // With no page anywhere and an empty source path, the executable's folder is the answer, even
  // though it does not exist.
  TempDir bare;
  EXPECT_EQ(resolve_resource_dir(bare.path(), ""), bare / "gui");
}

}  // namespace
}  // namespace quorix::test
