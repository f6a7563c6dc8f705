#pragma once
// A line of the server tool's model fetch, as the panel shows it: the tool's progress bars
// (a spinner, "pulling 8eeb52dfb3bb...  42% ▕███▏ 900 MB/2.0 GB 20 MB/s 1m") become a text with
// its percentage, without the drawing characters; other lines stay as the tool wrote them.
#include <optional>
#include <string>
#include <string_view>

namespace quorix::assistant {

struct PullProgress {
  std::string text;            // empty: nothing to show
  std::optional<int> percent;  // 0 to 100, for a progress line
  // Equal for two lines that tell the same (a new spinner frame or a new rate tells nothing).
  std::string key;
};

PullProgress pull_progress_of(std::string_view line);

}  // namespace quorix::assistant
