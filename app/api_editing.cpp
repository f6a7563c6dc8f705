/*
 * Runs each edit the panel makes to the command list through _edit, which holds _commands_mutex
 * over the read, the change, the publication and the save, so two edits cannot overwrite each
 * other's result. The public methods hand their raw Json arguments to the settings function of the
 * same name, and its boolean answer decides whether the list is published at all.
 */
#include "app/api.h"
#include "settings/command_editing.h"

namespace quorix {

Json Api::_edit(const std::function<bool(Json&)>& edit) {
  std::lock_guard lock(_commands_mutex);
  Json list = commands();
  // False means there is nothing to keep: neither the list in memory nor the file is touched, and
  // the caller gets the working copy.
  if (!edit(list)) return list;
  // The list in memory changes first: a save that fails still fails the call, as the page
  // must learn that the file is behind.
  _publish_commands(list);
  // Saved while the lock is still held, so lists reach the file in the order in which they were
  // published.
  save_commands(list, /*mirror_to_profile=*/true);
  return list;
}

Json Api::add_command(const Json& phrase, const Json& keys, const Json& hold,
                      const Json& repeat_count, const Json& repeat_delay) {
  return _edit([&](Json& l) {
    return settings::add_command(l, phrase, keys, hold, repeat_count, repeat_delay);
  });
}

Json Api::add_title(const Json& text) {
  return _edit([&](Json& l) { return settings::add_title(l, text); });
}

Json Api::edit_title(const Json& index, const Json& text) {
  return _edit([&](Json& l) { return settings::edit_title(l, index, text); });
}

Json Api::move_item(const Json& index, const Json& direction) {
  return _edit([&](Json& l) { return settings::move_item(l, index, direction); });
}

Json Api::add_synonym(const Json& index, const Json& synonym) {
  return _edit([&](Json& l) { return settings::add_synonym(l, index, synonym); });
}

Json Api::edit_command(const Json& index, const Json& phrase, const Json& keys, const Json& hold,
                       const Json& repeat_count, const Json& repeat_delay) {
  return _edit([&](Json& l) {
    return settings::edit_command(l, index, phrase, keys, hold, repeat_count, repeat_delay);
  });
}

Json Api::edit_synonym(const Json& cmd_index, const Json& syn_index, const Json& new_text) {
  return _edit([&](Json& l) { return settings::edit_synonym(l, cmd_index, syn_index, new_text); });
}

Json Api::delete_command(const Json& index) {
  return _edit([&](Json& l) { return settings::delete_command(l, index); });
}

Json Api::delete_synonym(const Json& cmd_index, const Json& syn_index) {
  return _edit([&](Json& l) { return settings::delete_synonym(l, cmd_index, syn_index); });
}

}  // namespace quorix
