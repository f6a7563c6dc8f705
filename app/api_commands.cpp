/*
 * Publishes the command list as a snapshot that readers can keep, and saves it to disk. A reader
 * copies the shared pointer under a short lock, so a later publication does not disturb the
 * version it is using.
 */
#include "app/api.h"
#include "voice/command_list.h"

namespace quorix {

std::shared_ptr<const CommandSnapshot> Api::commands_snapshot() const {
  std::lock_guard lock(_snapshot_mutex);
  return commands_;
}

void Api::_publish_commands(Json items) {
  auto snapshot = std::make_shared<CommandSnapshot>();
  snapshot->matcher = voice::CommandMatcher(items);
  snapshot->typed = voice::typed_items(items);
  // Moved last, because the matcher and the typed list are built from items.
  snapshot->items = std::move(items);
  std::lock_guard lock(_snapshot_mutex);
  commands_ = std::move(snapshot);
}

void Api::save_commands(const Json& commands, bool mirror_to_profile) {
  std::lock_guard lock(_commands_mutex);
  voice::write_commands_file(base_dir_ / voice::CONFIG_FILE_NAME, commands, file_sync_);
  if (mirror_to_profile) _mirror_to_active_profile(commands);
}

void Api::_replace_commands(Json items) {
  // save_commands locks this mutex again, so it must be recursive.
  std::lock_guard lock(_commands_mutex);
  _publish_commands(items);
  save_commands(items, /*mirror_to_profile=*/false);
}

std::optional<std::string> Api::active_profile_id() const {
  std::lock_guard lock(_commands_mutex);
  return _active_profile_id;
}

}  // namespace quorix
