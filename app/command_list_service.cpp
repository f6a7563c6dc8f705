#include "app/command_list_service.h"

#include <utility>

#include "settings/command_editing.h"
#include "voice/command_list.h"

namespace quorix {

CommandListService::CommandListService(std::filesystem::path commands_file, FileSync* file_sync,
                                       MirrorToProfile mirror)
    : commands_file_(std::move(commands_file)), file_sync_(file_sync), mirror_(std::move(mirror)) {}

void CommandListService::register_bridge_methods(BridgeTable& table) {
  table.add("add_command", [this](const BridgeArgs& a) {
    return add_command(a(0), a(1), a(2, false), a(3, 1), a(4, 0.1));
  });
  table.add("add_title", [this](const BridgeArgs& a) { return add_title(a(0)); });
  table.add("edit_title", [this](const BridgeArgs& a) { return edit_title(a(0), a(1)); });
  table.add("move_item", [this](const BridgeArgs& a) { return move_item(a(0), a(1)); });
  table.add("add_synonym", [this](const BridgeArgs& a) { return add_synonym(a(0), a(1)); });
  table.add("edit_command", [this](const BridgeArgs& a) {
    return edit_command(a(0), a(1), a(2), a(3), a(4), a(5));
  });
  table.add("edit_synonym", [this](const BridgeArgs& a) { return edit_synonym(a(0), a(1), a(2)); });
  table.add("delete_command", [this](const BridgeArgs& a) { return delete_command(a(0)); });
  table.add("delete_synonym", [this](const BridgeArgs& a) { return delete_synonym(a(0), a(1)); });
  table.add("move_item_to", [this](const BridgeArgs& a) { return move_item_to(a(0), a(1)); });
  table.add("append_items", [this](const BridgeArgs& a) { return append_items(a(0)); });
}

std::shared_ptr<const CommandSnapshot> CommandListService::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

void CommandListService::publish(Json items) {
  // The matcher and the typed items are made before the lock: readers never wait for them.
  auto made = std::make_shared<CommandSnapshot>();
  made->matcher = voice::CommandMatcher(items);
  made->typed = voice::typed_items(items);
  made->items = std::move(items);
  std::lock_guard lock(snapshot_mutex_);
  snapshot_ = std::move(made);
}

void CommandListService::save(const Json& commands, bool mirror_to_profile) {
  std::lock_guard lock(mutex_);
  voice::write_commands_file(commands_file_, commands, file_sync_);
  if (mirror_to_profile && mirror_) mirror_(commands);
}

void CommandListService::replace(Json items) {
  std::lock_guard lock(mutex_);
  publish(items);
  save(items, /*mirror_to_profile=*/false);
}

Json CommandListService::edit(const std::function<bool(Json&)>& change) {
  std::lock_guard lock(mutex_);
  Json list = items();
  if (!change(list)) return list;
  // The list in memory changes first: a save that fails still fails the call, as the page
  // must learn that the file is behind.
  publish(list);
  save(list, /*mirror_to_profile=*/true);
  return list;
}

Json CommandListService::add_command(const Json& phrase, const Json& keys, const Json& hold,
                                     const Json& repeat_count, const Json& repeat_delay) {
  return edit([&](Json& l) {
    return settings::add_command(l, phrase, keys, hold, repeat_count, repeat_delay);
  });
}

Json CommandListService::add_title(const Json& text) {
  return edit([&](Json& l) { return settings::add_title(l, text); });
}

Json CommandListService::edit_title(const Json& index, const Json& text) {
  return edit([&](Json& l) { return settings::edit_title(l, index, text); });
}

Json CommandListService::move_item(const Json& index, const Json& direction) {
  return edit([&](Json& l) { return settings::move_item(l, index, direction); });
}

Json CommandListService::add_synonym(const Json& index, const Json& synonym) {
  return edit([&](Json& l) { return settings::add_synonym(l, index, synonym); });
}

Json CommandListService::edit_command(const Json& index, const Json& phrase, const Json& keys,
                                      const Json& hold, const Json& repeat_count,
                                      const Json& repeat_delay) {
  return edit([&](Json& l) {
    return settings::edit_command(l, index, phrase, keys, hold, repeat_count, repeat_delay);
  });
}

Json CommandListService::edit_synonym(const Json& cmd_index, const Json& syn_index,
                                      const Json& new_text) {
  return edit([&](Json& l) { return settings::edit_synonym(l, cmd_index, syn_index, new_text); });
}

Json CommandListService::delete_command(const Json& index) {
  return edit([&](Json& l) { return settings::delete_command(l, index); });
}

Json CommandListService::delete_synonym(const Json& cmd_index, const Json& syn_index) {
  return edit([&](Json& l) { return settings::delete_synonym(l, cmd_index, syn_index); });
}

Json CommandListService::move_item_to(const Json& index, const Json& target) {
  return edit([&](Json& l) { return settings::move_item_to(l, index, target); });
}

Json CommandListService::append_items(const Json& items) {
  return edit([&](Json& l) { return settings::append_items(l, items); });
}

}  // namespace quorix
