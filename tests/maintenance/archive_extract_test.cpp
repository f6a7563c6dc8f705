// Unpacking archives as hostile input: names and links that would leave the folder, chains of
// links, hard links, and archives that unpack to more than allowed.
#include "maintenance/archive_extract.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/maintenance/archive_builder.h"

namespace quorix::maintenance {
namespace {

namespace fs = std::filesystem;
using test::ArchiveFormat;
using test::ArchiveMember;

// Whether this system makes symbolic links (Windows programs built here cannot).
bool links_are_made() {
  test::TempDir dir;
  std::error_code ec;
  fs::create_symlink("x", dir / "l", ec);
  return !ec;
}

class ArchiveExtractTest : public ::testing::Test {
 protected:
  // The archive is written beside the target folder, whose parent is the "outside" that no
  // entry may reach.
  void extract(const std::vector<ArchiveMember>& members,
               ArchiveFormat format = ArchiveFormat::TarGz, ArchiveLimits limits = {}) {
    test::write_archive(archive_, members, format);
    extract_archive(archive_, target_, limits);
  }
  // Everything under the outer folder except the archive and the target folder's own tree.
  std::vector<std::string> outside_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const fs::path relative = fs::relative(entry.path(), dir_.path());
      if (relative == "a.tar.gz" || *relative.begin() == "target") continue;
      names.push_back(relative.string());
    }
    return names;
  }
  void SetUp() override { fs::create_directories(target_); }

  test::TempDir dir_;
  fs::path archive_ = dir_ / "a.tar.gz";
  fs::path target_ = dir_ / "target" / "inner";
};

TEST_F(ArchiveExtractTest, TarAndZipKeepFoldersFilesExecBitsAndInsideLinks) {
  for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
    SCOPED_TRACE(format == ArchiveFormat::Zip ? "zip" : "tar.gz");
    fs::remove_all(target_);
    fs::create_directories(target_);
    extract({ArchiveMember::folder("piper/"), ArchiveMember::file("piper/piper", "#!bin", 0755),
             ArchiveMember::file("piper/lib/libx.so.1.2", "lib"),
             ArchiveMember::symlink("piper/lib/libx.so.1", "libx.so.1.2"),
             ArchiveMember::symlink("piper/data", "lib"),
             ArchiveMember::file("./piper/espeak/fr_dict", "dict")},
            format);
    EXPECT_EQ(test::read_text(target_ / "piper" / "piper"), "#!bin");
    EXPECT_EQ(test::read_text(target_ / "piper" / "lib" / "libx.so.1"), "lib");
    EXPECT_EQ(test::read_text(target_ / "piper" / "espeak" / "fr_dict"), "dict");
    if (links_are_made()) {
      EXPECT_NE(fs::status(target_ / "piper" / "piper").permissions() & fs::perms::owner_exec,
                fs::perms::none);
      EXPECT_EQ(fs::status(target_ / "piper" / "lib" / "libx.so.1.2").permissions() &
                    fs::perms::owner_exec,
                fs::perms::none);
      EXPECT_TRUE(fs::is_symlink(target_ / "piper" / "data"));
    } else {
      // No links, no executable bits on this system: the file link is a copy, the folder one
      // is left out.
      EXPECT_FALSE(fs::is_symlink(target_ / "piper" / "lib" / "libx.so.1"));
      EXPECT_FALSE(fs::exists(target_ / "piper" / "data"));
    }
  }
}

// Each hostile archive is refused and leaves nothing outside the target folder.
TEST_F(ArchiveExtractTest, HostileEntriesAreRefused) {
  // Without links, the two cases that need a link made earlier are plain harmless archives.
  const bool links = links_are_made();
  const std::vector<std::pair<std::string, std::vector<ArchiveMember>>> cases = {
      {"parent step", {ArchiveMember::file("ok.txt", "ok"), ArchiveMember::file("../evil", "x")}},
      {"deep parent step", {ArchiveMember::file("a/../../../evil", "x")}},
      {"backslash parent step", {ArchiveMember::file("a\\..\\..\\evil", "x")}},
      {"absolute name", {ArchiveMember::file("/tmp/quorix-evil-absolute", "x")}},
      {"drive letter", {ArchiveMember::file("C:/evil", "x")}},
      {"link out", {ArchiveMember::symlink("out", "../../")}},
      {"absolute link", {ArchiveMember::symlink("etc", "/etc")}},
      {"write through a link",
       {ArchiveMember::symlink("d", "sub"), ArchiveMember::folder("sub/"),
        ArchiveMember::file("d/f", "through")}},
      {"chain of links",
       {ArchiveMember::folder("x/y/"), ArchiveMember::symlink("x/y/up", "../.."),
        ArchiveMember::symlink("m", "x/y/up/..")}},
      {"hard link out", {ArchiveMember::hardlink("h", "../../outside.txt")}},
  };
  test::write_text(dir_ / "outside.txt", "keep");
  for (const auto& [label, members] : cases) {
    SCOPED_TRACE(label);
    fs::remove_all(target_);
    fs::create_directories(target_);
    const bool harmless = !links && (label == "write through a link" || label == "chain of links");
    try {
      extract(members);
      if (!harmless) ADD_FAILURE() << "accepted";
    } catch (const ArchiveError& error) {
      EXPECT_FALSE(harmless) << error.what();
      EXPECT_NE(std::string(error.what()).find("refusée"), std::string::npos) << error.what();
    }
    EXPECT_EQ(outside_names(), std::vector<std::string>{"outside.txt"});
    EXPECT_EQ(test::read_text(dir_ / "outside.txt"), "keep");
    EXPECT_FALSE(fs::exists("/tmp/quorix-evil-absolute"));
  }
}

TEST_F(ArchiveExtractTest, StripModeDropsTheUnsafeParts) {
  ArchiveLimits limits;
  limits.unsafe_names = UnsafeEntryNames::Strip;
  extract({ArchiveMember::file("../../evil", "1"), ArchiveMember::file("/abs/file", "2"),
           ArchiveMember::file("C:\\win\\f", "3")},
          ArchiveFormat::TarGz, limits);
  EXPECT_EQ(test::read_text(target_ / "evil"), "1");
  EXPECT_EQ(test::read_text(target_ / "abs" / "file"), "2");
  EXPECT_EQ(test::read_text(target_ / "win" / "f"), "3");
  EXPECT_EQ(outside_names(), std::vector<std::string>{});
}

TEST_F(ArchiveExtractTest, HardLinkInsideBecomesACopy) {
  extract({ArchiveMember::file("a", "same"), ArchiveMember::hardlink("b", "a")});
  EXPECT_EQ(test::read_text(target_ / "b"), "same");
}

TEST_F(ArchiveExtractTest, UnpackedSizeAndEntryCountAreCapped) {
  ArchiveLimits limits;
  limits.max_unpacked_bytes = 1000;
  // Compresses to a few hundred bytes, unpacks to 4000.
  EXPECT_THROW(extract({ArchiveMember::file("a", std::string(600, 'z')),
                        ArchiveMember::file("b", std::string(3400, 'z'))},
                       ArchiveFormat::TarGz, limits),
               ArchiveError);
  limits = {};
  limits.max_entries = 2;
  EXPECT_THROW(extract({ArchiveMember::file("a", "1"), ArchiveMember::file("b", "2"),
                        ArchiveMember::file("c", "3")},
                       ArchiveFormat::TarGz, limits),
               ArchiveError);
}

TEST_F(ArchiveExtractTest, DamagedOrMissingArchivesFailWithAMessage) {
  test::write_text(archive_, "ceci n'est pas une archive");
  EXPECT_THROW(extract_archive(archive_, target_), ArchiveError);
  EXPECT_THROW(extract_archive(dir_ / "absent.zip", target_), ArchiveError);
  // A gzip stream cut in the middle.
  test::write_archive(archive_, {ArchiveMember::file("big", std::string(200000, 'k') + "end")});
  const std::string bytes = test::read_text(archive_);
  test::write_text(archive_, bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(extract_archive(archive_, target_), ArchiveError);
}

}  // namespace
}  // namespace quorix::maintenance
