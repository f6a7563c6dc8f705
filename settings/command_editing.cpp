/*
 * Applies page requests as in-place edits to one JSON array that holds both command and title
 * items. Loosely typed values first go through the *_argument functions, which convert them; the
 * edits then trim, clamp and refuse. Targets are found by resolve_position or move_position, while
 * command_at and synonyms_of hand back pointers into the array itself. Checks come before the
 * first write, so a refused request leaves no half-made change. Nothing here locks, so callers
 * must keep other threads off the list during an edit.
 */
#include "settings/command_editing.h"

#include <cmath>
#include <utility>

#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace {

std::int64_t clamped_repeat_count(std::int64_t count) {
  return clamp_int(count, voice::REPEAT_COUNT_MIN, voice::REPEAT_COUNT_MAX);
}

double clamped_repeat_delay(double delay_s) {
  // NaN compares false with both bounds, so it is answered here rather than left to the clamp.
  if (std::isnan(delay_s)) return voice::REPEAT_DELAY_DEFAULT_S;
  // Adding 0.0 turns a negative zero (from -0.0 or "-0") into 0.0, which the clamp lets through.
  return clamp_real(delay_s, voice::REPEAT_DELAY_MIN_S, voice::REPEAT_DELAY_MAX_S) + 0.0;
}

// The command item at `index`, or null for a bad index or a title item.
Json* command_at(Json& list, std::int64_t index) {
  // The pointer refers to the element inside the array, so it must not be kept once the list
  // grows, shrinks or is reordered.
  auto pos = resolve_position(index, list.size());
  if (!pos) return nullptr;
  Json& item = list[*pos];
  if (voice::is_title_item(item)) return nullptr;
  return &item;
}

// The item's synonyms, or null when the file held something other than a list there.
Json* synonyms_of(Json& item) {
  auto it = item.find("synonyms");
  return it != item.end() && it->is_array() ? &*it : nullptr;
}

// A position 0 to size-1, as the moves take it.
std::optional<std::size_t> move_position(std::int64_t index, std::size_t size) {
  // Negatives are refused, not wrapped: moving item 0 up asks for -1, which resolve_position would
  // read as the last item. The test is made on signed values because -1 cast to size_t becomes a
  // huge position.
  if (index < 0 || index >= static_cast<std::int64_t>(size)) return std::nullopt;
  return static_cast<std::size_t>(index);
}

}  // namespace

std::optional<std::size_t> resolve_position(std::int64_t index, std::size_t size) {
  std::int64_t n = static_cast<std::int64_t>(size);
  // With 5 items, -1 gives 4 and -5 gives 0, while -6 gives -1 and is refused below. An empty list
  // refuses every index.
  std::int64_t pos = index < 0 ? index + n : index;
  if (pos < 0 || pos >= n) return std::nullopt;
  return static_cast<std::size_t>(pos);
}

bool add_command(Json& list, const voice::Command& command) {
  std::string p = trim(command.phrase);
  std::string k = lower_trim(command.keys);
  if (p.empty() || k.empty()) return false;
  Json item = Json::object();
  item["type"] = "command";
  item["phrase"] = p;
  item["keys"] = k;
  // Present from the start, so that add_synonym finds an array to append to.
  item["synonyms"] = Json::array();
  item["hold"] = command.hold;
  item["repeat_count"] = clamped_repeat_count(command.repeat_count);
  item["repeat_delay"] = clamped_repeat_delay(command.repeat_delay_s);
  list.push_back(std::move(item));
  return true;
}

bool add_title(Json& list, const voice::Title& title) {
  std::string t = trim(title.text);
  if (t.empty()) return false;
  list.push_back(Json::object({{"type", "title"}, {"text", t}}));
  return true;
}

bool edit_title(Json& list, std::int64_t index, const voice::Title& title) {
  std::string t = trim(title.text);
  auto pos = resolve_position(index, list.size());
  // The test of `pos` must stay first, since the next one dereferences it.
  if (!pos || !voice::is_title_item(list[*pos]) || t.empty()) return false;
  list[*pos]["text"] = t;
  return true;
}

bool move_item(Json& list, std::int64_t index, MoveDirection direction) {
  auto from = move_position(index, list.size());
  if (!from) return false;
  // Worked out only once `from` is known to be in range, so index + 1 cannot overflow. The first
  // item going up or the last going down gets no position here, and the move is refused.
  auto to = move_position(direction == MoveDirection::up ? index - 1 : index + 1, list.size());
  if (!to) return false;
  std::swap(list[*from], list[*to]);
  return true;
}

bool move_item_to(Json& list, std::int64_t index, std::int64_t target) {
  auto from = move_position(index, list.size());
  auto to = move_position(target, list.size());
  if (!from || !to || *from == *to) return false;
  // `target` is the position after the move, so it needs no correction for the erased slot. In [A,
  // B, C, D], moving 0 to 2 erases to [B, C, D] and inserts at 2, giving [B, C, A, D]. Moving to
  // the last position inserts exactly at the end of the shortened list.
  Json item = std::move(list[*from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*from));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(*to), std::move(item));
  return true;
}

bool append_items(Json& list, const std::vector<NewItem>& items) {
  bool changed = false;
  for (const NewItem& item : items) {
    if (const auto* title = std::get_if<voice::Title>(&item)) {
      changed |= add_title(list, *title);
      continue;
    }
    const auto& command = std::get<NewCommand>(item);
    // The synonyms of a refused command are dropped with it; carrying on would attach them to
    // whatever item came last before it.
    if (!add_command(list, command.command)) continue;
    changed = true;
    const auto last = static_cast<std::int64_t>(list.size()) - 1;
    // The answer is ignored because the command itself already counts as a change; a blank or
    // repeated synonym is just left out.
    for (const std::string& s : command.synonyms) add_synonym(list, last, s);
  }
  return changed;
}

bool add_synonym(Json& list, std::int64_t index, const std::string& synonym) {
  std::string s = lower_trim(synonym);
  Json* item = command_at(list, index);
  if (!item || s.empty()) return false;
  Json* syns = synonyms_of(*item);
  // Anything other than an array under "synonyms", or no such key, is replaced by a list holding
  // this one synonym.
  if (!syns) {
    (*item)["synonyms"] = Json::array({s});
    return true;
  }
  // Duplicates are looked for within this command only, not against its phrase or other commands.
  // The type test comes first because get_ref throws on an entry that is not a string.
  for (const auto& existing : *syns)
    if (existing.is_string() && existing.get_ref<const std::string&>() == s) return false;
  syns->push_back(s);
  return true;
}

bool edit_command(Json& list, std::int64_t index, const CommandChange& change) {
  std::string p = trim(change.phrase);
  std::string k = lower_trim(change.keys);
  Json* item = command_at(list, index);
  if (!item || p.empty() || k.empty()) return false;
  (*item)["phrase"] = p;
  (*item)["keys"] = k;
  if (change.hold) (*item)["hold"] = *change.hold;
  if (change.repeat_count) (*item)["repeat_count"] = clamped_repeat_count(*change.repeat_count);
  // A NaN delay keeps the stored value. Without this test clamped_repeat_delay would turn it into
  // the default and overwrite what was there.
  if (change.repeat_delay_s && !std::isnan(*change.repeat_delay_s))
    (*item)["repeat_delay"] = clamped_repeat_delay(*change.repeat_delay_s);
  return true;
}

bool edit_synonym(Json& list, std::int64_t cmd_index, std::int64_t syn_index,
                  const std::string& text) {
  std::string t = lower_trim(text);
  Json* item = command_at(list, cmd_index);
  if (!item) return false;
  Json* syns = synonyms_of(*item);
  if (!syns) return false;
  auto pos = resolve_position(syn_index, syns->size());
  if (!pos || t.empty()) return false;
  (*syns)[*pos] = t;
  return true;
}

bool delete_command(Json& list, std::int64_t index) {
  // Resolved directly rather than through command_at, so title items can be deleted here too.
  auto pos = resolve_position(index, list.size());
  if (!pos) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*pos));
  return true;
}

bool delete_synonym(Json& list, std::int64_t cmd_index, std::int64_t syn_index) {
  Json* item = command_at(list, cmd_index);
  if (!item) return false;
  Json* syns = synonyms_of(*item);
  if (!syns) return false;
  auto pos = resolve_position(syn_index, syns->size());
  if (!pos) return false;
  syns->erase(syns->begin() + static_cast<std::ptrdiff_t>(*pos));
  return true;
}

// ---- The page's arguments ----

std::string argument_text(const Json& value) {
  // Taken out as it is, because dump() would wrap the text in quotes and escape characters in it.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null() || value.is_array() || value.is_object()) return "";
  // JSON has no NaN or infinity (a page sends null for them); dump() would give the text "null".
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return "";
  return value.dump();
}

std::optional<std::size_t> resolve_index(const Json& index, std::size_t size) {
  auto i = integer_form(index);
  if (!i) return std::nullopt;
  return resolve_position(*i, size);
}

std::optional<std::int64_t> index_argument(const Json& index) {
  // Sign and range are left to the edit that receives the index, as the moves and the other edits
  // treat negatives differently.
  return integer_form(index);
}

std::optional<MoveDirection> direction_argument(const Json& direction) {
  if (direction == "up") return MoveDirection::up;
  if (direction == "down") return MoveDirection::down;
  return std::nullopt;
}

voice::Command command_argument(const Json& phrase, const Json& keys, const Json& hold,
                                const Json& repeat_count, const Json& repeat_delay) {
  voice::Command command;
  command.phrase = argument_text(phrase);
  command.keys = argument_text(keys);
  command.hold = truth_value(hold);
  // Only missing numeric forms are replaced here; out-of-range values pass through and add_command
  // clamps them.
  command.repeat_count = integer_form(repeat_count).value_or(1);
  command.repeat_delay_s = real_form(repeat_delay).value_or(voice::REPEAT_DELAY_DEFAULT_S);
  return command;
}

CommandChange command_change_argument(const Json& phrase, const Json& keys, const Json& hold,
                                      const Json& repeat_count, const Json& repeat_delay) {
  CommandChange change;
  change.phrase = argument_text(phrase);
  change.keys = argument_text(keys);
  // The null test keeps "not given" apart from false: null leaves the stored hold alone, while
  // false switches it off.
  if (!hold.is_null()) change.hold = truth_value(hold);
  change.repeat_count = integer_form(repeat_count);
  change.repeat_delay_s = real_form(repeat_delay);
  return change;
}

std::optional<std::vector<NewItem>> items_argument(const Json& items) {
  // An empty array still gives a list, with no items in it; only a value that is not an array
  // gives nothing.
  if (!items.is_array()) return std::nullopt;
  std::vector<NewItem> out;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    if (voice::is_title_item(item)) {
      out.emplace_back(voice::Title{argument_text(item.value("text", Json("")))});
      continue;
    }
    NewCommand command;
    // The defaults are Json values so that value() returns whatever type is stored. With a plain
    // string default, a phrase stored as a number would throw instead of reaching argument_text.
    command.command =
        command_argument(item.value("phrase", Json("")), item.value("keys", Json("")),
                         item.value("hold", Json(false)), item.value("repeat_count", Json(1)),
                         item.value("repeat_delay", Json(voice::REPEAT_DELAY_DEFAULT_S)));
    // Entries that are lists, mappings or null become "" here and are refused later by
    // add_synonym.
    if (auto synonyms = item.find("synonyms"); synonyms != item.end() && synonyms->is_array())
      for (const Json& s : *synonyms) command.synonyms.push_back(argument_text(s));
    out.emplace_back(std::move(command));
  }
  return out;
}

}  // namespace quorix::settings
