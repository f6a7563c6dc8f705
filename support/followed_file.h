#pragma once
// A file read while another program keeps writing it (the game's Game.log). It is opened so
// that the writer may still append to it, empty it, rename it or delete it while it is read,
// and it tells when it was deleted, so that the reader can let go of it and its name is free
// for the file that takes its place. Defined per system in platform/<system>/basics/.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quorix {

class FollowedFile {
 public:
  FollowedFile() = default;
  ~FollowedFile() { close(); }
  FollowedFile(FollowedFile&& other) noexcept
      : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = NONE;
  }
  FollowedFile& operator=(FollowedFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      path_ = std::move(other.path_);
      other.handle_ = NONE;
    }
    return *this;
  }
  FollowedFile(const FollowedFile&) = delete;
  FollowedFile& operator=(const FollowedFile&) = delete;

  // Opens `path` for reading, at its start. Closes what was open before.
  std::error_code open(const std::filesystem::path& path);
  bool is_open() const { return handle_ != NONE; }
  void close() noexcept;
  // Moves to the current end; gives the new offset.
  std::uint64_t seek_to_end(std::error_code& error);
  // Reads at most `size` bytes from the current offset; 0 when nothing more is there for now.
  std::size_t read(char* data, std::size_t size, std::error_code& error);
  // True when the open file has been deleted (or marked for deletion) since it was opened, or
  // no longer is the file at its path.
  bool deleted() const;

 private:
  static constexpr std::intptr_t NONE = -1;
  std::intptr_t handle_ = NONE;  // the system's descriptor or handle
  std::filesystem::path path_;   // as opened
};

}  // namespace quorix
