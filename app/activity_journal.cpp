/*
 * Keeps a bounded, in-memory list of stamped text lines behind one mutex; callers get copies,
 * never references into the deque.
 */
#include "app/activity_journal.h"

#include <cstdio>

#include "support/local_time.h"

namespace quorix {

Json JournalLine::to_json() const {
  return Json{{"id", id}, {"time", time}, {"text", text}, {"kind", kind}};
}

JournalLine ActivityJournal::add(std::string text, std::string kind, double epoch_s) {
  const std::tm t = local_time(epoch_s);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  // Taking the id and appending under one lock keeps the deque in id order when threads add
  // together.
  std::lock_guard lock(mutex_);
  JournalLine line{next_id_++, stamp, std::move(text), std::move(kind)};
  lines_.push_back(line);
  while (lines_.size() > MAX_LINES) lines_.pop_front();
  return line;
}

void ActivityJournal::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::vector<JournalLine> ActivityJournal::lines() const {
  std::lock_guard lock(mutex_);
  // The copy is built before the lock is released.
  return {lines_.begin(), lines_.end()};
}

}  // namespace quorix
