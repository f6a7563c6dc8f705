#pragma once
// An UninstallRegistry whose places a test fills, and that notes which places were read.
#include <map>
#include <mutex>
#include <vector>

#include "platform/uninstall_registry.h"

namespace quorix {

class RecordingUninstallRegistry final : public UninstallRegistry {
 public:
  void set_entries(UninstallScope scope, std::vector<UninstallEntry> entries);
  // From now on, reading `scope` fails as an unreadable place would.
  void fail(UninstallScope scope);
  std::vector<UninstallScope> reads() const;

 protected:
  std::vector<UninstallEntry> entries_impl(UninstallScope scope) const override;

 private:
  mutable std::mutex mutex_;
  std::map<UninstallScope, std::vector<UninstallEntry>> entries_;
  std::vector<UninstallScope> failing_;
  mutable std::vector<UninstallScope> reads_;
};

}  // namespace quorix
