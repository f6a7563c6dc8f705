#pragma once
// Archives made by the tests themselves, including hostile ones that no ordinary tool would
// write (names with "..", absolute names, links pointing out of the folder).
#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorix::test {

struct ArchiveMember {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string content;  // File: the bytes; Symlink and Hardlink: the target
  Kind kind = Kind::File;
  int mode = 0644;

  static ArchiveMember file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), std::move(content), Kind::File, mode};
  }
  static ArchiveMember folder(std::string name) {
    return {std::move(name), "", Kind::Folder, 0755};
  }
  static ArchiveMember symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), Kind::Symlink, 0777};
  }
  static ArchiveMember hardlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), Kind::Hardlink, 0644};
  }
};

enum class ArchiveFormat { TarGz, Zip };

inline void write_archive(const std::filesystem::path& path,
                          const std::vector<ArchiveMember>& members,
                          ArchiveFormat format = ArchiveFormat::TarGz) {
  archive* out = archive_write_new();
  if (format == ArchiveFormat::TarGz) {
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_gzip(out);
  } else {
    archive_write_set_format_zip(out);
  }
  if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(out);
    throw std::runtime_error("cannot write test archive");
  }
  for (const ArchiveMember& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, static_cast<unsigned>(member.mode));
    switch (member.kind) {
      case ArchiveMember::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
        break;
      case ArchiveMember::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveMember::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, member.content.c_str());
        break;
      case ArchiveMember::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, member.content.c_str());
        break;
    }
    archive_write_header(out, entry);
    if (member.kind == ArchiveMember::Kind::File && !member.content.empty()) {
      archive_write_data(out, member.content.data(), member.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace quorix::test
