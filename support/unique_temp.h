#pragma once
// Uniquely named temporary files and folders in a given folder (the program's own folder:
// nothing of the program lives elsewhere). The names are random, and creation is exclusive, so
// two threads, or two instances, never share one.
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "support/os_files.h"
#include "support/path_text.h"

namespace quorix {

namespace unique_temp_detail {

inline std::string random_tag() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint64_t value = engine();
  std::string tag;
  for (int i = 0; i < 16; ++i) {
    tag += HEX[value & 0xF];
    value >>= 4;
  }
  return tag;
}

}  // namespace unique_temp_detail

// Creates an empty file "{prefix}{random}{extension}" in `dir` that did not exist before, and
// returns its path. Throws std::runtime_error (French text) when none can be created.
inline std::filesystem::path create_unique_temp_file(const std::filesystem::path& dir,
                                                     std::string_view prefix,
                                                     std::string_view extension) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        dir / path_from_utf8(std::string(prefix) + unique_temp_detail::random_tag() +
                             std::string(extension));
    // Fails when the file exists, so the file is ours alone.
    const std::error_code error = create_new_file(path);
    if (!error) return path;
    if (error != std::errc::file_exists) break;  // a real failure, not a name clash
  }
  throw std::runtime_error("Impossible de créer un fichier temporaire dans « " + path_to_utf8(dir) +
                           " »");
}

// Creates an empty folder "{prefix}{random}" in `dir` that did not exist before.
inline std::filesystem::path create_unique_temp_dir(const std::filesystem::path& dir,
                                                    std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        dir / path_from_utf8(std::string(prefix) + unique_temp_detail::random_tag());
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) return path;
    if (ec) break;
  }
  throw std::runtime_error("Impossible de créer un dossier temporaire dans « " + path_to_utf8(dir) +
                           " »");
}

// Removes a temporary file or folder with everything in it when it goes out of scope, ignoring
// errors. release() keeps it.
class TempPathGuard {
 public:
  explicit TempPathGuard(std::filesystem::path path = {}) : path_(std::move(path)) {}
  ~TempPathGuard() { remove_now(); }
  TempPathGuard(const TempPathGuard&) = delete;
  TempPathGuard& operator=(const TempPathGuard&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void reset(std::filesystem::path path) {
    remove_now();
    path_ = std::move(path);
  }
  void release() { path_.clear(); }
  void remove_now() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quorix
