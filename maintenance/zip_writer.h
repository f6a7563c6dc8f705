#pragma once
// Writing a ZIP archive of regular files held in memory: each entry deflated, its name marked
// as UTF-8, the whole readable by every common ZIP tool. For the program's own configuration
// archives, which are small: more than 65535 entries or 4 GiB are refused rather than written
// in the Zip64 form.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::maintenance {

class ZipWriter {
 public:
  // Creates (or empties) the file; `mtime_s` is the time given to every entry (local time, to
  // the two seconds that the format keeps). Throws ArchiveError.
  ZipWriter(const std::filesystem::path& path, double mtime_s);
  // Adds a file entry, permissions rw-r--r--. Throws ArchiveError.
  void add(std::string_view name, std::string_view bytes);
  // Writes the central directory and closes the file. Throws ArchiveError.
  void close();

 private:
  struct Written {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t packed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  void put_entry_fields(std::string& out, const Written& e) const;
  void write(std::string_view bytes);

  std::ofstream out_;
  std::uint16_t dos_time_ = 0;
  std::uint16_t dos_date_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<Written> entries_;
};

}  // namespace quorix::maintenance
