#include "settings/command_editing.h"

#include <cmath>
#include <utility>

#include "support/text.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix::settings {
namespace {

std::optional<std::int64_t> repeat_count_of(const Json& value) {
  auto n = integer_form(value);
  if (!n) return std::nullopt;
  return clamp_int(*n, voice::REPEAT_COUNT_MIN, voice::REPEAT_COUNT_MAX);
}

std::optional<double> repeat_delay_of(const Json& value) {
  auto d = real_form(value);
  if (!d) return std::nullopt;
  // Adding 0.0 turns a negative zero (from -0.0 or "-0") into 0.0, which the clamp lets through.
  return clamp_real(*d, voice::REPEAT_DELAY_MIN_S, voice::REPEAT_DELAY_MAX_S) + 0.0;
}

// The command item at `index`, or null for a bad index or a title item.
Json* command_at(Json& list, const Json& index) {
  auto pos = resolve_index(index, list.size());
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

}  // namespace

std::string argument_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null() || value.is_array() || value.is_object()) return "";
  // JSON has no NaN or infinity (a page sends null for them); dump() would give the text "null".
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return "";
  return value.dump();
}

std::optional<std::size_t> resolve_index(const Json& index, std::size_t size) {
  auto i = integer_form(index);
  if (!i) return std::nullopt;
  std::int64_t n = static_cast<std::int64_t>(size);
  std::int64_t pos = *i < 0 ? *i + n : *i;
  if (pos < 0 || pos >= n) return std::nullopt;
  return static_cast<std::size_t>(pos);
}

bool add_command(Json& list, const Json& phrase, const Json& keys, const Json& hold,
                 const Json& repeat_count, const Json& repeat_delay) {
  std::string p = trim(argument_text(phrase));
  std::string k = lower_trim(argument_text(keys));
  if (p.empty() || k.empty()) return false;
  Json item = Json::object();
  item["type"] = "command";
  item["phrase"] = p;
  item["keys"] = k;
  item["synonyms"] = Json::array();
  item["hold"] = truth_value(hold);
  item["repeat_count"] = repeat_count_of(repeat_count).value_or(1);
  item["repeat_delay"] = repeat_delay_of(repeat_delay).value_or(voice::REPEAT_DELAY_DEFAULT_S);
  list.push_back(std::move(item));
  return true;
}

bool add_title(Json& list, const Json& text) {
  std::string t = trim(argument_text(text));
  if (t.empty()) return false;
  list.push_back(Json::object({{"type", "title"}, {"text", t}}));
  return true;
}

bool edit_title(Json& list, const Json& index, const Json& text) {
  std::string t = trim(argument_text(text));
  auto pos = resolve_index(index, list.size());
  if (!pos || !voice::is_title_item(list[*pos]) || t.empty()) return false;
  list[*pos]["text"] = t;
  return true;
}

bool move_item(Json& list, const Json& index, const Json& direction) {
  auto i = integer_form(index);
  std::int64_t n = static_cast<std::int64_t>(list.size());
  if (!i || *i < 0 || *i >= n) return false;
  std::string dir = direction.is_string() ? direction.get<std::string>() : "";
  std::int64_t target;
  if (dir == "up")
    target = *i - 1;
  else if (dir == "down")
    target = *i + 1;
  else
    return false;
  if (target < 0 || target >= n) return false;
  std::swap(list[static_cast<std::size_t>(*i)], list[static_cast<std::size_t>(target)]);
  return true;
}

bool move_item_to(Json& list, const Json& index, const Json& target) {
  auto i = integer_form(index);
  auto t = integer_form(target);
  std::int64_t n = static_cast<std::int64_t>(list.size());
  if (!i || !t || *i < 0 || *i >= n || *t < 0 || *t >= n || *i == *t) return false;
  Json item = std::move(list[static_cast<std::size_t>(*i)]);
  list.erase(list.begin() + *i);
  list.insert(list.begin() + *t, std::move(item));
  return true;
}

bool append_items(Json& list, const Json& items) {
  if (!items.is_array()) return false;
  bool changed = false;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    if (voice::is_title_item(item)) {
      changed |= add_title(list, item.value("text", Json("")));
      continue;
    }
    if (!add_command(list, item.value("phrase", Json("")), item.value("keys", Json("")),
                     item.value("hold", Json(false)), item.value("repeat_count", Json(1)),
                     item.value("repeat_delay", Json(voice::REPEAT_DELAY_DEFAULT_S))))
      continue;
    changed = true;
    if (auto synonyms = item.find("synonyms"); synonyms != item.end() && synonyms->is_array()) {
      const Json last = static_cast<std::int64_t>(list.size()) - 1;
      for (const Json& s : *synonyms) add_synonym(list, last, s);
    }
  }
  return changed;
}

bool add_synonym(Json& list, const Json& index, const Json& synonym) {
  std::string s = lower_trim(argument_text(synonym));
  Json* item = command_at(list, index);
  if (!item || s.empty()) return false;
  Json* syns = synonyms_of(*item);
  if (!syns) {
    (*item)["synonyms"] = Json::array({s});
    return true;
  }
  for (const auto& existing : *syns)
    if (existing.is_string() && existing.get_ref<const std::string&>() == s) return false;
  syns->push_back(s);
  return true;
}

bool edit_command(Json& list, const Json& index, const Json& phrase, const Json& keys,
                  const Json& hold, const Json& repeat_count, const Json& repeat_delay) {
  std::string p = trim(argument_text(phrase));
  std::string k = lower_trim(argument_text(keys));
  Json* item = command_at(list, index);
  if (!item || p.empty() || k.empty()) return false;
  (*item)["phrase"] = p;
  (*item)["keys"] = k;
  if (!hold.is_null()) (*item)["hold"] = truth_value(hold);
  if (!repeat_count.is_null())
    if (auto n = repeat_count_of(repeat_count)) (*item)["repeat_count"] = *n;
  if (!repeat_delay.is_null())
    if (auto d = repeat_delay_of(repeat_delay)) (*item)["repeat_delay"] = *d;
  return true;
}

bool edit_synonym(Json& list, const Json& cmd_index, const Json& syn_index, const Json& new_text) {
  std::string t = lower_trim(argument_text(new_text));
  Json* item = command_at(list, cmd_index);
  if (!item) return false;
  Json* syns = synonyms_of(*item);
  if (!syns) return false;
  auto pos = resolve_index(syn_index, syns->size());
  if (!pos || t.empty()) return false;
  (*syns)[*pos] = t;
  return true;
}

bool delete_command(Json& list, const Json& index) {
  auto pos = resolve_index(index, list.size());
  if (!pos) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*pos));
  return true;
}

bool delete_synonym(Json& list, const Json& cmd_index, const Json& syn_index) {
  Json* item = command_at(list, cmd_index);
  if (!item) return false;
  Json* syns = synonyms_of(*item);
  if (!syns) return false;
  auto pos = resolve_index(syn_index, syns->size());
  if (!pos) return false;
  syns->erase(syns->begin() + static_cast<std::ptrdiff_t>(*pos));
  return true;
}

}  // namespace quorix::settings
