/*
 * Turns the panel's edit requests into new versions of one JSON list. A bridge lambda converts the
 * raw arguments, a typed method wraps one settings function, and edit() applies it to a copy,
 * publishes the copy, then saves it. Readers get a shared pointer to a snapshot that is not
 * modified once published. Two locks are at work: the recursive one spans a whole read, change,
 * publish and save, while the small one covers only the snapshot pointer and is the inner one
 * wherever both are held.
 */
#include "app/command_list_service.h"

#include <utility>

#include "settings/command_editing.h"
#include "voice/command_list.h"

namespace quorix {

CommandListService::CommandListService(std::filesystem::path commands_file, FileSync* file_sync,
                                       MirrorToProfile mirror)
    : commands_file_(std::move(commands_file)), file_sync_(file_sync), mirror_(std::move(mirror)) {}

void CommandListService::register_bridge_methods(BridgeTable& table) {
  using settings::index_argument;
  // An argument with no usable form changes nothing: the page gets the list as it is.
  table.add("add_command", [this](const BridgeArgs& a) {
    return add_command(settings::command_argument(a(0), a(1), a(2, false), a(3, 1), a(4, 0.1)));
  });
  table.add("add_title", [this](const BridgeArgs& a) {
    return add_title(voice::Title{settings::argument_text(a(0))});
  });
  table.add("edit_title", [this](const BridgeArgs& a) {
    // The test asks whether a number was obtained, not whether it is nonzero, so index 0 reaches
    // edit_title. The fallback reads items() without entering edit(): no wait on the list's lock
    // and no file write.
    const auto index = index_argument(a(0));
    return index ? edit_title(*index, voice::Title{settings::argument_text(a(1))}) : items();
  });
  table.add("move_item", [this](const BridgeArgs& a) {
    const auto index = index_argument(a(0));
    const auto direction = settings::direction_argument(a(1));
    return index && direction ? move_item(*index, *direction) : items();
  });
  table.add("add_synonym", [this](const BridgeArgs& a) {
    const auto index = index_argument(a(0));
    return index ? add_synonym(*index, settings::argument_text(a(1))) : items();
  });
  table.add("edit_command", [this](const BridgeArgs& a) {
    const auto index = index_argument(a(0));
    return index ? edit_command(*index,
                                settings::command_change_argument(a(1), a(2), a(3), a(4), a(5)))
                 : items();
  });
  table.add("edit_synonym", [this](const BridgeArgs& a) {
    const auto cmd_index = index_argument(a(0));
    const auto syn_index = index_argument(a(1));
    return cmd_index && syn_index
               ? edit_synonym(*cmd_index, *syn_index, settings::argument_text(a(2)))
               : items();
  });
  table.add("delete_command", [this](const BridgeArgs& a) {
    const auto index = index_argument(a(0));
    return index ? delete_command(*index) : items();
  });
  table.add("delete_synonym", [this](const BridgeArgs& a) {
    const auto cmd_index = index_argument(a(0));
    const auto syn_index = index_argument(a(1));
    return cmd_index && syn_index ? delete_synonym(*cmd_index, *syn_index) : items();
  });
  table.add("move_item_to", [this](const BridgeArgs& a) {
    const auto index = index_argument(a(0));
    const auto target = index_argument(a(1));
    return index && target ? move_item_to(*index, *target) : items();
  });
  table.add("append_items", [this](const BridgeArgs& a) {
    const auto new_items = settings::items_argument(a(0));
    return new_items ? append_items(*new_items) : items();
  });
}

std::shared_ptr<const CommandSnapshot> CommandListService::snapshot() const {
  // The caller's copy of the pointer keeps its version alive after a later publish has replaced
  // it.
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

void CommandListService::publish(Json items) {
  // The matcher and the typed items are made before the lock: readers never wait for them.
  auto made = std::make_shared<CommandSnapshot>();
  made->matcher = voice::CommandMatcher(items);
  made->typed = voice::typed_items(items);
  // Moved last, since the matcher and the typed items above are built from it. If either of them
  // throws, the previous snapshot stays in force.
  made->items = std::move(items);
  std::lock_guard lock(snapshot_mutex_);
  snapshot_ = std::move(made);
}

void CommandListService::save(const Json& commands, bool mirror_to_profile) {
  // Taken again when edit() or replace() already holds it, which is why the mutex is recursive.
  std::lock_guard lock(mutex_);
  voice::write_commands_file(commands_file_, commands, file_sync_);
  // Reached only once commands.json is written: a write that throws leaves the profile's file
  // untouched.
  if (mirror_to_profile && mirror_) mirror_(commands);
}

void CommandListService::replace(Json items) {
  // Held over both steps, otherwise an edit could slip in between them and its file then be
  // overwritten with this older list.
  std::lock_guard lock(mutex_);
  publish(items);
  save(items, /*mirror_to_profile=*/false);
}

// `change` works on a private copy and answers whether to keep it. On false nothing is published
// or saved, but that same copy is what the page receives, so `change` must leave the list
// untouched when it refuses.
Json CommandListService::edit(const std::function<bool(Json&)>& change) {
  std::lock_guard lock(mutex_);
  // Read under the lock, so edits build on each other. Two simultaneous additions to a list of 3
  // give 5 items; if both had read the list before locking, the second publish would leave 4.
  Json list = items();
  if (!change(list)) return list;
  // The list in memory changes first: a save that fails still fails the call, as the page
  // must learn that the file is behind.
  publish(list);
  save(list, /*mirror_to_profile=*/true);
  return list;
}

Json CommandListService::add_command(const voice::Command& command) {
  // Capturing by reference is sound here and in the methods below, because edit() calls the
  // function before it returns and does not keep it.
  return edit([&](Json& l) { return settings::add_command(l, command); });
}

Json CommandListService::add_title(const voice::Title& title) {
  return edit([&](Json& l) { return settings::add_title(l, title); });
}

Json CommandListService::edit_title(std::int64_t index, const voice::Title& title) {
  return edit([&](Json& l) { return settings::edit_title(l, index, title); });
}

Json CommandListService::move_item(std::int64_t index, settings::MoveDirection direction) {
  return edit([&](Json& l) { return settings::move_item(l, index, direction); });
}

Json CommandListService::add_synonym(std::int64_t index, const std::string& synonym) {
  return edit([&](Json& l) { return settings::add_synonym(l, index, synonym); });
}

Json CommandListService::edit_command(std::int64_t index, const settings::CommandChange& change) {
  return edit([&](Json& l) { return settings::edit_command(l, index, change); });
}

Json CommandListService::edit_synonym(std::int64_t cmd_index, std::int64_t syn_index,
                                      const std::string& text) {
  return edit([&](Json& l) { return settings::edit_synonym(l, cmd_index, syn_index, text); });
}

Json CommandListService::delete_command(std::int64_t index) {
  return edit([&](Json& l) { return settings::delete_command(l, index); });
}

Json CommandListService::delete_synonym(std::int64_t cmd_index, std::int64_t syn_index) {
  return edit([&](Json& l) { return settings::delete_synonym(l, cmd_index, syn_index); });
}

Json CommandListService::move_item_to(std::int64_t index, std::int64_t target) {
  return edit([&](Json& l) { return settings::move_item_to(l, index, target); });
}

Json CommandListService::append_items(const std::vector<settings::NewItem>& items) {
  // The whole batch is one change: one publish and one save, however many items it holds.
  return edit([&](Json& l) { return settings::append_items(l, items); });
}

}  // namespace quorix
