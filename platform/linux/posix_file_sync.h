#pragma once
// The system's own flush of a saved file and of its folder: fsync(2) on a descriptor opened
// for the purpose (on Linux the flush covers every write made to the file through any
// descriptor).
#include "support/file_sync.h"

namespace quorix {

class PosixFileSync final : public FileSync {
 protected:
  void flush_file_impl(const std::filesystem::path& file) override;
  void flush_folder_impl(const std::filesystem::path& folder) override;
};

}  // namespace quorix
