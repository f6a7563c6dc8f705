#pragma once
// The tests' side of key_watcher: starts it on a file of a fresh folder, waits until its hooks
// are in, and reads back the lines it wrote.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace quorix::test {

class KeyWatcher {
 public:
  // Starts the watcher and waits for its "ready"; ready() tells whether it came.
  KeyWatcher();
  ~KeyWatcher();
  KeyWatcher(const KeyWatcher&) = delete;
  KeyWatcher& operator=(const KeyWatcher&) = delete;

  bool ready() const { return ready_; }
  // Every whole line written so far, "ready" included.
  std::vector<std::string> lines() const;
  // Waits until `line` appears at index `from` or later; its index, or -1 when it did not come
  // within the deadline.
  long wait_for(const std::string& line, std::size_t from = 0) const;

 private:
  TempDir dir_;
  PROCESS_INFORMATION process_{};
  bool ready_ = false;
};

}  // namespace quorix::test
