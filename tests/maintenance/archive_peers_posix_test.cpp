// Our archive code against the real peers of this machine: archives made by GNU tar, Info-ZIP
// and Python's zipfile are read as those tools meant them, and an independent reader
// (libarchive) sees in our writer's and the test builder's archives what they were asked to hold.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>

#include "maintenance/archive_extract.h"
#include "maintenance/zip_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/maintenance/archive_builder.h"

namespace quorix::maintenance {
namespace {

namespace fs = std::filesystem;
using test::ArchiveMember;
using test::read_text;
using test::write_text;

void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A tree with what the tools record in their own ways: a long name, an executable, a
// symbolic link, a hard link and a name with accents.
fs::path make_tree(const test::TempDir& dir) {
  const fs::path root = dir / "src";
  const std::string deep =
      "un/dossier/assez/profond/pour/que/le/nom/complet/depasse/les/cent/"
      "octets/du/champ/ustar";
  write_text(root / "piper" / deep / "fichier.txt", "profond");
  write_text(root / "piper" / "piper", "#!exe");
  fs::permissions(root / "piper" / "piper", fs::perms::owner_all, fs::perm_options::add);
  write_text(root / "piper" / "modèle" / "été.onnx", "poids");
  fs::create_symlink("piper", root / "piper" / "lien");
  fs::create_hard_link(root / "piper" / "piper", root / "piper" / "dur");
  return root;
}

void expect_tree(const fs::path& out, bool with_links) {
  const std::string deep =
      "un/dossier/assez/profond/pour/que/le/nom/complet/depasse/les/cent/"
      "octets/du/champ/ustar";
  EXPECT_EQ(read_text(out / "piper" / deep / "fichier.txt"), "profond");
  EXPECT_EQ(read_text(out / "piper" / "piper"), "#!exe");
  EXPECT_NE(fs::status(out / "piper" / "piper").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(read_text(out / "piper" / "modèle" / "été.onnx"), "poids");
  EXPECT_EQ(read_text(out / "piper" / "dur"), "#!exe");
  if (with_links) {
    EXPECT_TRUE(fs::is_symlink(out / "piper" / "lien"));
    EXPECT_EQ(fs::read_symlink(out / "piper" / "lien"), "piper");
  }
}

TEST(ArchivePeers, ToolsArchivesUnpackAsTheToolsMeantThem) {
  test::TempDir dir;
  const fs::path src = make_tree(dir);
  struct Case {
    const char* label;
    std::string command;  // makes dir/a from src
    bool links;
  };
  // Info-ZIP adds ".zip" to a name without it.
  const std::string a = (dir / "a.zip").string();
  const std::vector<Case> cases = {
      {"GNU tar, gzip", "tar -C '" + src.string() + "' -czf '" + a + "' piper", true},
      {"GNU tar, pax format", "tar -C '" + src.string() + "' --format=pax -czf '" + a + "' piper",
       true},
      {"GNU tar, uncompressed", "tar -C '" + src.string() + "' -cf '" + a + "' piper", true},
      {"Info-ZIP, links kept", "cd '" + src.string() + "' && zip -q -r -y '" + a + "' piper", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(a);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    run(c.command);
    extract_archive(a, dir / "out");
    if (std::string(c.label).rfind("Info-ZIP", 0) == 0) {
      // ZIP has no hard links: Info-ZIP stores the content twice.
      EXPECT_EQ(read_text(dir / "out" / "piper" / "dur"), "#!exe");
    }
    expect_tree(dir / "out", c.links);
  }
}

// Python writes a ZIP to a pipe with data descriptors after each entry (as streaming writers
// do), and can force the Zip64 fields.
TEST(ArchivePeers, StreamedAndZip64EntriesOfPythonsZipfile) {
  test::TempDir dir;
  const std::string script =
      "import sys, zipfile\n"
      "out = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
      "out.writestr('model/am/final.mdl', b'x' * 300000)\n"
      "with out.open('model/conf/mfcc.conf', 'w', force_zip64=True) as f:\n"
      "    f.write('--use-energy=false\\n'.encode())\n"
      "out.writestr(zipfile.ZipInfo('model/stocké.txt'), 'é'.encode())\n"
      "out.close()\n";
  write_text(dir / "make.py", script);
  run("python3 '" + (dir / "make.py").string() + "' | cat > '" + (dir / "m.zip").string() + "'");
  fs::create_directories(dir / "out");
  extract_archive(dir / "m.zip", dir / "out");
  EXPECT_EQ(read_text(dir / "out" / "model" / "am" / "final.mdl"), std::string(300000, 'x'));
  EXPECT_EQ(read_text(dir / "out" / "model" / "conf" / "mfcc.conf"), "--use-energy=false\n");
  EXPECT_EQ(read_text(dir / "out" / "model" / "stocké.txt"), "é");
}

struct SeenEntry {
  std::string content;  // file bytes, or link target
  int type = 0;         // AE_IFREG, AE_IFDIR, AE_IFLNK
  bool hardlink = false;
};

std::map<std::string, SeenEntry> libarchive_view(const fs::path& path) {
  // Names are shown as UTF-8 only under a UTF-8 locale; the previous one is restored after.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::map<std::string, SeenEntry> seen;
  archive* reader = archive_read_new();
  archive_read_support_format_all(reader);
  archive_read_support_filter_all(reader);
  EXPECT_EQ(archive_read_open_filename(reader, path.c_str(), 1 << 16), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  // A warning comes with names that the C locale cannot show: the entry is read all the same.
  for (int status; (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
                   status == ARCHIVE_WARN;) {
    SeenEntry e;
    e.type = static_cast<int>(archive_entry_filetype(entry));
    if (archive_entry_hardlink(entry)) {
      e.hardlink = true;
      e.content = archive_entry_hardlink(entry);
    } else if (e.type == AE_IFLNK) {
      e.content = archive_entry_symlink(entry);
    } else {
      char block[4096];
      for (la_ssize_t n; (n = archive_read_data(reader, block, sizeof block)) > 0;) {
        e.content.append(block, static_cast<std::size_t>(n));
      }
    }
    // In the C locale the plain name of a UTF-8 entry is not given.
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* name = utf8 ? utf8 : archive_entry_pathname(entry);
    seen[name ? name : "?"] = e;
  }
  archive_read_free(reader);
  std::setlocale(LC_CTYPE, previous.c_str());
  return seen;
}

TEST(ArchivePeers, AnIndependentReaderSeesWhatOurWritersWrote) {
  test::TempDir dir;
  const std::string long_name = std::string(120, 'n') + "/fichier";
  const std::vector<ArchiveMember> members = {
      ArchiveMember::folder("d/"),
      ArchiveMember::file("d/f.txt", std::string(5000, 'a') + "fin", 0755),
      ArchiveMember::file("../dehors", "hostile"),
      ArchiveMember::symlink("d/l", "f.txt"),
      ArchiveMember::file(long_name, "long"),
  };
  for (auto format : {test::ArchiveFormat::TarGz, test::ArchiveFormat::Zip}) {
    SCOPED_TRACE(format == test::ArchiveFormat::Zip ? "zip" : "tar.gz");
    std::vector<ArchiveMember> wanted = members;
    if (format == test::ArchiveFormat::TarGz)
      wanted.push_back(ArchiveMember::hardlink("d/h", "d/f.txt"));
    test::write_archive(dir / "b", wanted, format);
    const auto seen = libarchive_view(dir / "b");
    ASSERT_EQ(seen.size(), wanted.size());
    for (const ArchiveMember& m : wanted) {
      SCOPED_TRACE(m.name);
      const std::string shown =
          m.kind == ArchiveMember::Kind::Folder ? m.name.substr(0, m.name.size() - 1) : m.name;
      auto it = seen.find(m.name);
      if (it == seen.end()) it = seen.find(shown);
      ASSERT_NE(it, seen.end());
      if (m.kind == ArchiveMember::Kind::Hardlink) {
        EXPECT_TRUE(it->second.hardlink);
      } else {
        EXPECT_EQ(it->second.type, m.kind == ArchiveMember::Kind::Folder    ? AE_IFDIR
                                   : m.kind == ArchiveMember::Kind::Symlink ? AE_IFLNK
                                                                            : AE_IFREG);
      }
      EXPECT_EQ(it->second.content, m.content);
    }
  }

  {
    ZipWriter writer(dir / "w.zip", 1.7e9);
    writer.add("commands.json", "[]");
    writer.add("profiles/modèle.json", std::string(70000, '{'));
    writer.close();
  }
  const auto seen = libarchive_view(dir / "w.zip");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.at("commands.json").content, "[]");
  EXPECT_EQ(seen.at("profiles/modèle.json").content, std::string(70000, '{'));
  // And the most common unpacking tool agrees, CRC-32 checks included.
  run("unzip -tq '" + (dir / "w.zip").string() + "' > /dev/null");
}

}  // namespace
}  // namespace quorix::maintenance
