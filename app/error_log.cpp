/*
 * Appends time-stamped lines to a file and tracks its size in a counter, so a write need not ask
 * the file system. open() seeds the counter, error() adds to it and decides when to rotate, and
 * rotate_locked() resets it. One mutex covers both stream and counter.
 */
#include "app/error_log.h"

#include "support/local_time.h"

#include <cmath>
#include <ctime>

namespace quorix {
namespace fs = std::filesystem;

ErrorLog::ErrorLog(fs::path path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

void ErrorLog::open() {
  std::lock_guard lock(mutex_);
  if (out_.is_open()) return;
  out_.open(path_, std::ios::binary | std::ios::app);
  std::error_code ec;
  size_ = out_.is_open() ? fs::file_size(path_, ec) : 0;
  // On failure file_size returns the largest uintmax_t, which would wrap around in error()'s sum.
  if (ec) size_ = 0;
}

void ErrorLog::close() {
  std::lock_guard lock(mutex_);
  if (out_.is_open()) out_.close();
}

bool ErrorLog::is_open() const {
  std::lock_guard lock(mutex_);
  return out_.is_open();
}

std::string ErrorLog::format_line(std::string_view message) const {
  const std::tm local = local_time(clock_.now_s());
  char stamp[32] = {0};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line(stamp);
  line += " [ERROR] ";
  line += message;
  line += '\n';
  return line;
}

// Call with mutex_ held. Higher numbers move first: .2 is removed, .1 becomes .2, then the current
// file becomes .1.
void ErrorLog::rotate_locked() {
  out_.close();
  std::error_code ignored;
  fs::path oldest = path_;
  oldest += "." + std::to_string(ERROR_LOG_BACKUPS);
  fs::remove(oldest, ignored);
  for (int i = ERROR_LOG_BACKUPS - 1; i >= 1; --i) {
    fs::path from = path_, to = path_;
    from += "." + std::to_string(i);
    to += "." + std::to_string(i + 1);
    if (fs::exists(from, ignored)) fs::rename(from, to, ignored);
  }
  fs::path first = path_;
  first += ".1";
  fs::rename(path_, first, ignored);
  out_.open(path_, std::ios::binary | std::ios::trunc);
  size_ = 0;
}

void ErrorLog::error(std::string_view message) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) return;
    std::string line = format_line(message);
    // An empty file takes a line of any length. At 999,950 bytes a 50-byte line rotates first; a
    // 49-byte one does not.
    if (size_ > 0 && size_ + line.size() >= ERROR_LOG_MAX_BYTES) {
      rotate_locked();
      if (!out_.is_open()) return;
    }
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    size_ += line.size();
  } catch (...) {
    // The error log never fails its caller.
  }
}

}  // namespace quorix
