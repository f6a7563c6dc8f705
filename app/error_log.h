#pragma once
// erreurs.log: every error the player saw, one line each ("%Y-%m-%d %H:%M:%S [ERROR] text"),
// rotated before a line would bring it to 1,000,000 bytes (two backups kept).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "support/clock.h"

namespace quorix {

inline constexpr const char* ERROR_LOG_FILE_NAME = "erreurs.log";
inline constexpr std::uintmax_t ERROR_LOG_MAX_BYTES = 1'000'000;
inline constexpr int ERROR_LOG_BACKUPS = 2;

class ErrorLog {
 public:
  ErrorLog(std::filesystem::path path, Clock& clock);
  // Opens the file for appending (created when absent). When it cannot be opened, records
  // are discarded silently.
  void open();
  void close();
  bool is_open() const;
  // Writes one record; never throws.
  void error(std::string_view message) noexcept;
  const std::filesystem::path& path() const { return path_; }

 private:
  void rotate_locked();
  std::string format_line(std::string_view message) const;

  std::filesystem::path path_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::ofstream out_;
  std::uintmax_t size_ = 0;
};

}  // namespace quorix
