// The first-run checklist of the panel's home: what the player marked as done or put off. The
// rest of each item's state (a speech model, a hotkey...) comes from the settings themselves.
#include <algorithm>

#include "app/api.h"
#include "settings/command_editing.h"
#include "support/json_file.h"

namespace quorix {
namespace {

// Items the player marks: the microphone heard, the listening mode chosen, the two optional
// ones put off.
constexpr const char* CHECKLIST_ITEMS[] = {"mic", "mode", "speech", "assistant"};

bool known_item(const std::string& item) {
  return std::find(std::begin(CHECKLIST_ITEMS), std::end(CHECKLIST_ITEMS), item) !=
         std::end(CHECKLIST_ITEMS);
}

Json clean(const Json& stored) {
  Json out{{"done", Json::array()}, {"later", Json::array()}, {"hidden", false}};
  if (!stored.is_object()) return out;
  for (const char* list : {"done", "later"}) {
    auto it = stored.find(list);
    if (it == stored.end() || !it->is_array()) continue;
    for (const Json& v : *it) {
      if (v.is_string() && known_item(v.get<std::string>()) &&
          std::find(out[list].begin(), out[list].end(), v) == out[list].end())
        out[list].push_back(v);
    }
  }
  out["hidden"] = stored.value("hidden", false) == true;
  return out;
}

}  // namespace

Json Api::checklist_get() {
  std::lock_guard lock(_checklist_mutex);
  return clean(try_read_json_file(base_dir_ / CHECKLIST_FILE).value_or(Json()));
}

Json Api::checklist_mark(const Json& item, const Json& state) {
  const std::string name = settings::argument_text(item);
  std::lock_guard lock(_checklist_mutex);
  Json list = clean(try_read_json_file(base_dir_ / CHECKLIST_FILE).value_or(Json()));
  if (name == "hidden") {
    list["hidden"] = state == true;
  } else if (known_item(name)) {
    const std::string s = settings::argument_text(state);
    for (const char* key : {"done", "later"}) {
      Json& l = list[key];
      l.erase(std::remove(l.begin(), l.end(), Json(name)), l.end());
      if (s == key) l.push_back(name);
    }
  } else {
    return list;
  }
  write_json_file_atomic(base_dir_ / CHECKLIST_FILE, list, ".tmp", file_sync_);
  return list;
}

}  // namespace quorix
