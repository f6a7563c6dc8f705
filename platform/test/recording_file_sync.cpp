/*
 * Logs file and folder flushes in one list, so their relative order can be checked.
 */
#include "platform/test/recording_file_sync.h"

#include "support/json_file.h"

namespace quorix {

std::vector<RecordingFileSync::Flush> RecordingFileSync::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void RecordingFileSync::clear() {
  std::lock_guard lock(mutex_);
  flushes_.clear();
}

void RecordingFileSync::refuse_files(std::function<bool(const std::filesystem::path&)> refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(refuse);
}

void RecordingFileSync::flush_file_impl(const std::filesystem::path& file) {
  // Read at once, since the file may be renamed or rewritten later.
  std::string bytes = read_file_bytes(file);
  std::lock_guard lock(mutex_);
  // Runs under the mutex, so `refuse_` must not call this object. A refused flush is not logged;
  // folder flushes are not put to it.
  if (refuse_ && refuse_(file)) throw FileError("écriture sur le disque refusée (essai)");
  flushes_.push_back({false, file, std::move(bytes)});
}

void RecordingFileSync::flush_folder_impl(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  flushes_.push_back({true, folder, {}});
}

}  // namespace quorix
