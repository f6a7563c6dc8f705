// The followed file (the game's log) while another program writes, empties, renames and deletes
// it; and the file basics on folders named with accents.
#include "support/followed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/event.h"
#include "support/json_file.h"
#include "support/os_files.h"
#include "support/path_text.h"
#include "support/unique_temp.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

// Reads until a call gives 0 bytes, which may be the end of the file or a failure, hence the check
// of the error after the loop. The 7-byte buffer forces several calls: the 16 bytes of two
// appended lines take at least three.
std::string read_all(FollowedFile& file) {
  std::string out;
  char buffer[7];
  std::error_code error;
  while (std::size_t got = file.read(buffer, sizeof buffer, error)) out.append(buffer, got);
  EXPECT_FALSE(error) << error.message();
  return out;
}

// Opens and closes the file at each call, so the bytes have left the stream's buffer by the time
// the caller reads.
void append(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

TEST(FollowedFile, ReadsWhatTheWriterAppendsFromTheEnd) {
  test::TempDir dir;
  const fs::path log = dir / "Hélène" / "Game.log";
  test::write_text(log, "avant\n");
  FollowedFile file;
  // open() gives an error code, so false means success.
  ASSERT_FALSE(file.open(log));
  std::error_code error;
  // The offset reached is the file's size: "avant\n" is 6 bytes. What was there before is then
  // never read.
  EXPECT_EQ(file.seek_to_end(error), 6u);
  EXPECT_EQ(read_all(file), "");
  append(log, "ligne 1\n");
  append(log, "ligne 2\n");
  EXPECT_EQ(read_all(file), "ligne 1\nligne 2\n");
  EXPECT_FALSE(file.deleted());
}

// The writer keeps every right over a file that is being followed.
TEST(FollowedFile, TheWriterMayEmptyRenameAndDeleteItWhileItIsFollowed) {
  test::TempDir dir;
  const fs::path log = dir / "Game.log";
  test::write_text(log, "contenu\n");
  FollowedFile file;
  ASSERT_FALSE(file.open(log));
  EXPECT_EQ(read_all(file), "contenu\n");

  {
    // Opening with trunc is enough to empty the file; nothing is written.
    std::ofstream emptied(log, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(emptied.good());
  }
  std::error_code error;
  // On Windows, a rename or a delete is refused while another handle is open without sharing
  // deletion, so these two steps test how the followed file was opened.
  fs::rename(log, dir / "Game-old.log", error);
  EXPECT_FALSE(error) << error.message();
  fs::remove(dir / "Game-old.log", error);
  EXPECT_FALSE(error) << error.message();
  // The file was deleted under its second name, so the answer has to follow the open file itself
  // and not the path given to open().
  EXPECT_TRUE(file.deleted());

  // Once let go of, the name is free for the new log at once.
  file.close();
  test::write_text(log, "nouveau\n");
  ASSERT_FALSE(file.open(log));
  EXPECT_EQ(read_all(file), "nouveau\n");
}

TEST(FollowedFile, MissingFilesAndFoldersAreErrors) {
  test::TempDir dir;
  FollowedFile file;
  EXPECT_TRUE(file.open(dir / "absent.log"));
  EXPECT_FALSE(file.is_open());
  // POSIX lets a folder be opened for reading and fails only at the read, so the error expected
  // from open() itself needs a check of the file's kind.
  EXPECT_EQ(file.open(dir.path()), std::make_error_code(std::errc::is_a_directory));
  EXPECT_FALSE(file.is_open());
}

TEST(FileBasics, NamesWithAccentsAreKeptExactly) {
  test::TempDir dir;
  const fs::path folder = dir / "Hélène" / "modèle";
  fs::create_directories(folder);
  write_json_file_atomic(folder / path_from_utf8("réglages.json"), Json{{"voix", "Zoé"}});
  EXPECT_EQ(read_json_file(folder / path_from_utf8("réglages.json")), (Json{{"voix", "Zoé"}}));
  const fs::path temp = create_unique_temp_file(folder, "quorix_é_", ".tmp");
  EXPECT_TRUE(fs::exists(temp));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  // A directory is listed in no set order. Sorted by bytes, "quorix_" comes before "réglages"
  // since q is below r.
  std::sort(names.begin(), names.end());
  // Two names, the save and the temporary file made above, also show that the atomic write left
  // nothing of its own.
  ASSERT_EQ(names.size(), 2u);
  // rfind from position 0 can only match at the start, so this is a test of the prefix; the rest
  // of the name is chosen by the function.
  EXPECT_EQ(names[0].rfind("quorix_é_", 0), 0u);
  EXPECT_EQ(names[1], "réglages.json");
  EXPECT_EQ(path_to_utf8(folder.parent_path().filename()), "Hélène");
}

TEST(FileBasics, NewFilesAreExclusiveAndReplacementsWhole) {
  test::TempDir dir;
  const fs::path path = dir / "a.json";
  EXPECT_FALSE(create_new_file(path));
  // The name is now taken, and creation has to fail rather than open or empty the existing file.
  EXPECT_EQ(create_new_file(path), std::make_error_code(std::errc::file_exists));

  test::write_text(dir / "new.tmp", "nouveau");
  test::write_text(path, "ancien");
  EXPECT_FALSE(replace_file(dir / "new.tmp", path));
  EXPECT_EQ(test::read_text(path), "nouveau");
  EXPECT_FALSE(fs::exists(dir / "new.tmp"));
  // A replacement whose source is missing fails and leaves the target's content as it was.
  EXPECT_TRUE(replace_file(dir / "absent.tmp", path));
  EXPECT_EQ(test::read_text(path), "nouveau");

  // A reader holding the old file for a moment does not make the save fail.
  test::write_text(dir / "next.tmp", "suivant");
  Event opened;
  std::thread reader([&] {
    std::ifstream held(path, std::ios::binary);
    opened.set();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  // Waits until the reader has opened the file, so that the replacement really falls within the
  // 200 ms during which it is held.
  ASSERT_TRUE(opened.wait_for_s(60.0));
  EXPECT_FALSE(replace_file(dir / "next.tmp", path));
  reader.join();
  EXPECT_EQ(test::read_text(path), "suivant");
}

}  // namespace
}  // namespace quorix
