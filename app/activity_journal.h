#pragma once
// The activity journal as the controller keeps it: the last lines it showed the panel, so that a
// page that connects later (a reload, a second tab, the browser opened after start-up) shows
// them first. Any thread may add and read.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/json.h"

namespace quorix {

struct JournalLine {
  std::uint64_t id = 0;  // from 1, in the order the lines were added
  std::string time;      // local "HH:MM:SS"
  std::string text;
  std::string kind;  // "info", "success", "error"
  Json to_json() const;
};

class ActivityJournal {
 public:
  static constexpr std::size_t MAX_LINES = 500;

  // Adds a line stamped with the local time of `epoch_s`; the oldest goes past MAX_LINES.
  JournalLine add(std::string text, std::string kind, double epoch_s);
  // The lines kept, oldest first.
  std::vector<JournalLine> lines() const;
  // Forgets the lines kept; ids go on from where they were.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<JournalLine> lines_;
  std::uint64_t next_id_ = 1;
};

}  // namespace quorix
