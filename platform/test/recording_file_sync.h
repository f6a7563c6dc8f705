#pragma once
// A FileSync that notes every flush, in order, with what the flushed file held at that moment,
// so a test can tell that a save reached the disk before its rename and its folder after it.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/file_sync.h"

namespace quorix {

class RecordingFileSync final : public FileSync {
 public:
  struct Flush {
    bool folder = false;
    std::filesystem::path path;
    std::string bytes;  // a file's content when it was flushed
  };

  std::vector<Flush> flushes() const;
  void clear();
  // From now on, flushing a file for which `refuse` answers true fails as the system would
  // (FileError): the save that asked for it fails before its rename.
  void refuse_files(std::function<bool(const std::filesystem::path&)> refuse);

 protected:
  void flush_file_impl(const std::filesystem::path& file) override;
  void flush_folder_impl(const std::filesystem::path& folder) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Flush> flushes_;
  std::function<bool(const std::filesystem::path&)> refuse_;
};

}  // namespace quorix
