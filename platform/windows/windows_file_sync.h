#pragma once
// The system's own flush of a saved file on Windows: FlushFileBuffers on a handle opened for
// the purpose (it covers every write made to the file through any handle). Folders need no
// flush of their own: the save's rename is made with MOVEFILE_WRITE_THROUGH, which returns only
// once the new name is on disk.
#include "support/file_sync.h"

namespace quorix {

class WindowsFileSync final : public FileSync {
 protected:
  void flush_file_impl(const std::filesystem::path& file) override;
  void flush_folder_impl(const std::filesystem::path& folder) override;
};

}  // namespace quorix
