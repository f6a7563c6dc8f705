#pragma once
// The edits of the command list that the control panel makes. Each works in place on a
// normalised list and answers whether it changed anything; a request that cannot be carried out
// (bad index, blank text, wrong item kind) leaves the list as it was.
//
// The edits take typed requests and hold the list's rules: texts trimmed, key strings and
// synonyms in lower case, repeat values clamped, no blank text. The page's arguments, which
// arrive with any JSON type, are converted once by the *_argument functions at the end, where
// the bridge reads them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json.h"
#include "voice/command.h"

namespace quorix::settings {

enum class MoveDirection { up, down };

// A command to add with its synonyms (an import brings them along; the panel adds none).
struct NewCommand {
  voice::Command command;
  std::vector<std::string> synonyms;
};
using NewItem = std::variant<NewCommand, voice::Title>;

// What an edit of a command sets: the phrase and the keys always, the rest when given.
struct CommandChange {
  std::string phrase;
  std::string keys;
  std::optional<bool> hold = std::nullopt;
  std::optional<std::int64_t> repeat_count = std::nullopt;
  std::optional<double> repeat_delay_s = std::nullopt;
};

// Position `index` in a list of `size` items, negatives counted from the end.
std::optional<std::size_t> resolve_position(std::int64_t index, std::size_t size);

// Indices name an item or a synonym; negatives count from the end, except for the two moves,
// which take positions 0 to length-1 only.
bool add_command(Json& list, const voice::Command& command);
bool add_title(Json& list, const voice::Title& title);
bool edit_title(Json& list, std::int64_t index, const voice::Title& title);
bool move_item(Json& list, std::int64_t index, MoveDirection direction);
// Moves the item at `index` to the position `target`; the items between shift by one.
bool move_item_to(Json& list, std::int64_t index, std::int64_t target);
// Appends items (an import): each goes through the rules of add_command (or add_title) and
// add_synonym; items those refuse are left out.
bool append_items(Json& list, const std::vector<NewItem>& items);
bool add_synonym(Json& list, std::int64_t index, const std::string& synonym);
bool edit_command(Json& list, std::int64_t index, const CommandChange& change);
bool edit_synonym(Json& list, std::int64_t cmd_index, std::int64_t syn_index,
                  const std::string& text);
bool delete_command(Json& list, std::int64_t index);
bool delete_synonym(Json& list, std::int64_t cmd_index, std::int64_t syn_index);

// ---- The page's arguments ----

// A page argument as text: null gives "", numbers and truth values their JSON form (NaN and
// infinities ""), lists and mappings "".
std::string argument_text(const Json& value);
// Position in a list of `size` items: integer form, negatives counted from the end.
std::optional<std::size_t> resolve_index(const Json& index, std::size_t size);
// An index argument: its integer form; nothing when it has none.
std::optional<std::int64_t> index_argument(const Json& index);
// "up" or "down", exactly; nothing for anything else.
std::optional<MoveDirection> direction_argument(const Json& direction);
// A new command from the panel's fields; a repeat count or delay without a numeric form takes
// its default.
voice::Command command_argument(const Json& phrase, const Json& keys, const Json& hold,
                                const Json& repeat_count, const Json& repeat_delay);
// An edit of a command: hold, repeat_count and repeat_delay are not given when null, nor (the
// last two) when they have no numeric form.
CommandChange command_change_argument(const Json& phrase, const Json& keys, const Json& hold,
                                      const Json& repeat_count, const Json& repeat_delay);
// Items to append, read from stored or imported items: mappings only, a title by its "type",
// anything else a command; nothing when `items` is not a list.
std::optional<std::vector<NewItem>> items_argument(const Json& items);

}  // namespace quorix::settings
