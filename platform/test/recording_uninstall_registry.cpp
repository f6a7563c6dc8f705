/*
 * Serves the uninstall entries a test has set for each scope and logs the reads. A scope given to
 * fail() keeps failing, even after set_entries(); the throw becomes an empty list in the base
 * class's entries().
 */
#include "platform/test/recording_uninstall_registry.h"

#include <algorithm>
#include <stdexcept>

namespace quorix {

void RecordingUninstallRegistry::set_entries(UninstallScope scope,
                                             std::vector<UninstallEntry> entries) {
  std::lock_guard lock(mutex_);
  entries_[scope] = std::move(entries);
}

void RecordingUninstallRegistry::fail(UninstallScope scope) {
  std::lock_guard lock(mutex_);
  failing_.push_back(scope);
}

std::vector<UninstallScope> RecordingUninstallRegistry::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<UninstallEntry> RecordingUninstallRegistry::entries_impl(UninstallScope scope) const {
  std::lock_guard lock(mutex_);
  // Logged before the failure check, so a read that throws still counts.
  reads_.push_back(scope);
  if (std::find(failing_.begin(), failing_.end(), scope) != failing_.end())
    throw std::runtime_error("registre illisible");
  auto it = entries_.find(scope);
  return it == entries_.end() ? std::vector<UninstallEntry>{} : it->second;
}

}  // namespace quorix
