/*
 * Reads stored JSON items into typed values without ever rejecting one. Each item yields exactly
 * one result, so positions in the typed list match those in the stored list.
 */
#include "voice/command.h"

#include <algorithm>

#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix::voice {
namespace {

std::string text_field(const Json& item, const char* key) {
  auto it = item.find(key);
  // Null counts as missing; otherwise it would read as the word "null".
  if (it == item.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

CommandListItem typed_item(const Json& item) {
  if (!item.is_object()) return Command{};
  if (is_title_item(item)) return Title{text_field(item, "text")};
  Command command;
  command.phrase = text_field(item, "phrase");
  command.keys = text_field(item, "keys");
  command.hold = truth_value(item.value("hold", Json(false)));
  // A count of 0 or -3 becomes 1, and so does an unreadable one; there is no upper limit here.
  command.repeat_count = std::max<std::int64_t>(
      1, integer_form(item.value("repeat_count", Json(nullptr))).value_or(1));
  const Json delay = item.value("repeat_delay", Json(nullptr));
  // Missing, null and unreadable delays take the default, while a negative one becomes 0.
  command.repeat_delay_s =
      std::max(0.0, delay.is_null() ? REPEAT_DELAY_DEFAULT_S
                                    : real_form(delay).value_or(REPEAT_DELAY_DEFAULT_S));
  return command;
}

std::vector<CommandListItem> typed_items(const Json& items) {
  std::vector<CommandListItem> out;
  if (!items.is_array()) return out;
  out.reserve(items.size());
  for (const Json& item : items) out.push_back(typed_item(item));
  return out;
}

}  // namespace quorix::voice
