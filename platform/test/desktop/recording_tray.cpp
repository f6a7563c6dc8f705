/*
 * The facility and the icons it starts share one State through a shared_ptr: an icon writes its
 * stop, refresh and destruction there, and the facility's getters read them back. A start stores
 * the icon's settings; running an entry then builds a fresh menu from those settings, finds the
 * entry and calls its action. The mutex guards the State but is never held while the menu builder
 * or an action runs, so both may call back into the facility or its icon.
 */
#include "platform/test/desktop/recording_tray.h"

#include <functional>

namespace quorix {

// One record for all icons of a facility. Shared ownership lets an icon write to it even after the
// facility is gone.
struct RecordingTrayFacility::State {
  mutable std::mutex mutex;
  bool fail_start = false;
  int starts = 0;
  std::optional<TrayIconSettings> icon_spec;
  bool stopped = false;
  int stop_calls = 0;
  int refresh_calls = 0;
  bool destroyed = false;
};

namespace {

class RecordingTrayIcon final : public TrayIcon {
 public:
  explicit RecordingTrayIcon(std::shared_ptr<RecordingTrayFacility::State> state)
      : state_(std::move(state)) {}
  ~RecordingTrayIcon() override {
    std::lock_guard lock(state_->mutex);
    state_->destroyed = true;
  }

 protected:
  void stop_impl() override {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    ++state_->stop_calls;
  }
  void refresh_menu_impl() override {
    std::lock_guard lock(state_->mutex);
    ++state_->refresh_calls;
  }

 private:
  std::shared_ptr<RecordingTrayFacility::State> state_;
};

// Follows one label per menu level; `depth` must be below the path's size. The first entry with a
// matching label decides: with two entries "A", the path {"A", "B"} is looked up only under the
// first, even if "B" is under the second.
const TrayMenuEntry* find_entry(const std::vector<TrayMenuEntry>& entries,
                                const std::vector<std::string>& path, std::size_t depth) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.label != path[depth]) continue;
    if (depth + 1 == path.size()) return &entry;
    return find_entry(entry.children, path, depth + 1);
  }
  return nullptr;
}

// Depth first: an entry's children are searched before its next sibling, so a default inside the
// first submenu wins over a later one at the top level.
const TrayMenuEntry* find_default(const std::vector<TrayMenuEntry>& entries) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.is_default) return &entry;
    if (const TrayMenuEntry* inner = find_default(entry.children)) return inner;
  }
  return nullptr;
}

}  // namespace

RecordingTrayFacility::RecordingTrayFacility() : state_(std::make_shared<State>()) {}

void RecordingTrayFacility::fail_start(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->fail_start = fail;
}

int RecordingTrayFacility::starts() const {
  std::lock_guard lock(state_->mutex);
  return state_->starts;
}

std::optional<TrayIconSettings> RecordingTrayFacility::icon_spec() const {
  std::lock_guard lock(state_->mutex);
  return state_->icon_spec;
}

std::vector<TrayMenuEntry> RecordingTrayFacility::build_menu() const {
  std::function<std::vector<TrayMenuEntry>()> build;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->icon_spec) build = state_->icon_spec->build_menu;
  }
  // Built outside the lock: the menu's builder calls the controller.
  return build ? build() : std::vector<TrayMenuEntry>{};
}

bool RecordingTrayFacility::run(const std::vector<std::string>& label_path) const {
  if (label_path.empty() || stopped()) return false;
  // The entry found below points into this vector, so it must live until the action has returned.
  const std::vector<TrayMenuEntry> menu = build_menu();
  const TrayMenuEntry* entry = find_entry(menu, label_path, 0);
  if (entry == nullptr || !entry->action || entry->kind == TrayMenuEntry::Kind::Disabled ||
      entry->kind == TrayMenuEntry::Kind::Submenu) {
    return false;
  }
  entry->action();
  return true;
}

bool RecordingTrayFacility::run_default() const {
  if (stopped()) return false;
  const std::vector<TrayMenuEntry> menu = build_menu();
  const TrayMenuEntry* entry = find_default(menu);
  if (entry == nullptr || !entry->action) return false;
  entry->action();
  return true;
}

bool RecordingTrayFacility::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

int RecordingTrayFacility::stop_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->stop_calls;
}

int RecordingTrayFacility::refresh_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->refresh_calls;
}

bool RecordingTrayFacility::icon_destroyed() const {
  std::lock_guard lock(state_->mutex);
  return state_->destroyed;
}

// A refused start returns before it changes the record, so the previous icon's settings and flags
// remain. A successful one resets the two flags, while the stop and refresh counts go on adding up
// across icons.
std::unique_ptr<TrayIcon> RecordingTrayFacility::start_impl(TrayIconSettings icon_spec) {
  std::lock_guard lock(state_->mutex);
  if (state_->fail_start) return nullptr;
  ++state_->starts;
  state_->icon_spec = std::move(icon_spec);
  state_->stopped = false;
  state_->destroyed = false;
  return std::make_unique<RecordingTrayIcon>(state_);
}

}  // namespace quorix
