#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorix::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8, as every text of the program.
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file, creating parent folders.
void write_text(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file as bytes ("" when missing).
std::string read_text(const std::filesystem::path& path);
// A file of tests/data.
std::filesystem::path data_file(std::string_view name);

}  // namespace quorix::test
