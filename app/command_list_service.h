#pragma once
// The command list of the controller: the list in force, published as immutable snapshots (what
// dispatch, the grammar and the checks read, so they see the old list or the new one, never half
// an edit), its file commands.json, and the edits the control panel makes.
//
// One lock serialises the list, its saves and the profile operations. The profiles
// (ProfileService) live beside the list and take this lock through lock(), so a profile switch
// and an edit never interleave; a save that mirrors into the active profile calls the mirror
// handed at construction, under the lock.
//
// Threads: every method may be called from any thread; snapshot() never waits for an edit or
// a save.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridge_table.h"
#include "settings/command_editing.h"
#include "support/file_sync.h"
#include "support/json.h"
#include "voice/command.h"
#include "voice/matching.h"

namespace quorix {

// One version of the command list with its matcher: the stored items (what is saved and
// shown) and their typed form, read once when the list is published (what is executed).
struct CommandSnapshot {
  Json items = Json::array();
  std::vector<voice::CommandListItem> typed;  // one per item, in the same order
  voice::CommandMatcher matcher;
};

class CommandListService {
 public:
  // Writes a saved list into the active profile's file as well; runs under the list's lock.
  using MirrorToProfile = std::function<void(const Json& commands)>;

  // `commands_file`: commands.json; `file_sync` may be null (saves are atomic but may not
  // survive a power cut).
  CommandListService(std::filesystem::path commands_file, FileSync* file_sync,
                     MirrorToProfile mirror);
  CommandListService(const CommandListService&) = delete;
  CommandListService& operator=(const CommandListService&) = delete;

  // Adds the panel's edits of the list to the bridge.
  void register_bridge_methods(BridgeTable& table);

  std::shared_ptr<const CommandSnapshot> snapshot() const;
  Json items() const { return snapshot()->items; }
  // The lock over the list, the active profile and the profile files. Recursive: a profile
  // operation holds it while it publishes and saves the list.
  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

  // Makes `items` the list in force, without saving it.
  void publish(Json items);
  // Rewrites commands.json and, when asked, mirrors the list into the active profile.
  // A failure to write commands.json is thrown to the caller.
  void save(const Json& commands, bool mirror_to_profile = true);
  // Publishes the list and rewrites commands.json, without mirroring (a profile switch, an
  // import, the reset: the list comes from the profile or goes to every file anyway).
  void replace(Json items);

  // ---- The panel's edits: each answers the whole list ----
  // The typed requests follow the list's edit rules (settings/command_editing.h); an edit that
  // cannot be carried out leaves the list (and the files) as they were. The bridge methods
  // convert the page's arguments into these once; an argument with no usable form (an index
  // that is not a number, a direction other than "up" or "down") changes nothing either.
  Json add_command(const voice::Command& command);
  Json add_title(const voice::Title& title);
  Json edit_title(std::int64_t index, const voice::Title& title);
  Json move_item(std::int64_t index, settings::MoveDirection direction);
  Json add_synonym(std::int64_t index, const std::string& synonym);
  Json edit_command(std::int64_t index, const settings::CommandChange& change);
  Json edit_synonym(std::int64_t cmd_index, std::int64_t syn_index, const std::string& text);
  Json delete_command(std::int64_t index);
  Json delete_synonym(std::int64_t cmd_index, std::int64_t syn_index);
  // Moves the item at `index` to `target` in one edit.
  Json move_item_to(std::int64_t index, std::int64_t target);
  // Appends items (an import the player agreed to).
  Json append_items(const std::vector<settings::NewItem>& items);

 private:
  Json edit(const std::function<bool(Json&)>& change);

  const std::filesystem::path commands_file_;
  FileSync* const file_sync_;
  const MirrorToProfile mirror_;
  // Serialises the list with its saves and the profile operations (see lock()).
  mutable std::recursive_mutex mutex_;
  mutable std::mutex snapshot_mutex_;  // guards the pointer only
  std::shared_ptr<const CommandSnapshot> snapshot_ = std::make_shared<CommandSnapshot>();
};

}  // namespace quorix
