#pragma once
// The typed items of a command list, read once from the stored JSON items: a `Command` (a
// phrase bound to a key string) or a `Title` (a group heading). The stored item stays the
// list's source of truth, unknown keys and their order included, so a list is written back
// byte for byte; the typed fields are what execution and display read from it.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "support/json.h"

namespace quorix::voice {

struct Command {
  std::string phrase;  // text; a value of another type reads as its JSON form
  std::string keys;
  bool hold = false;
  std::int64_t repeat_count = 1;  // at least 1
  double repeat_delay_s = 0.1;    // at least 0
};

struct Title {
  std::string text;
};

using CommandListItem = std::variant<Command, Title>;

// The typed form of one stored item; an item of any shape gives one (a non-title is a
// command, its missing or unreadable fields taking the execution defaults).
CommandListItem typed_item(const Json& item);
// The typed form of each item of a list, in its order; nothing for a value that is not a list.
std::vector<CommandListItem> typed_items(const Json& items);

}  // namespace quorix::voice
