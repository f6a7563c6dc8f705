#pragma once
// Making a saved file survive a power cut. A rename is atomic, but the system may keep the new
// file's bytes in memory for seconds after it: a cut then leaves the name pointing at an empty
// file. A save therefore flushes the temporary file's bytes before the rename, and the folder's
// entries after it. The program hands the system's way of doing that to whatever saves player
// data (platform/linux/posix_file_sync.h); tests hand a recorder or nothing.
#include <filesystem>

namespace quorix {

class FileSync {
 public:
  virtual ~FileSync() = default;
  // Both throw FileError (support/json_file.h) when the system refuses.
  void flush_file(const std::filesystem::path& file) { flush_file_impl(file); }
  void flush_folder(const std::filesystem::path& folder) { flush_folder_impl(folder); }

 protected:
  virtual void flush_file_impl(const std::filesystem::path& file) = 0;
  virtual void flush_folder_impl(const std::filesystem::path& folder) = 0;
};

}  // namespace quorix
