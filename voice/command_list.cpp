/*
 * Brings command lists into one regular shape and moves them to and from disk. Reading passes the
 * parsed array through normalize_commands, which fills in and bounds the fields and drops unusable
 * items; load_commands falls back on the built-in list, normalised the same way. Writing does not
 * normalise: it checks the size of the text and then replaces the file atomically.
 */
#include "voice/command_list.h"

#include <ostream>

#include "support/data_file.h"
#include "support/json_file.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace {

Json default_entry(const char* phrase, const char* keys, std::initializer_list<const char*> syns) {
  Json entry = Json::object();
  entry["phrase"] = phrase;
  entry["keys"] = keys;
  entry["synonyms"] = Json::array();
  for (const char* s : syns) entry["synonyms"].push_back(s);
  return entry;
}

// The heading of a title item; a value that is not text gives its JSON form (null: empty).
std::string title_text(const Json& item) {
  auto it = item.find("text");
  if (it == item.end() || it->is_null()) return "";
  if (it->is_string()) return trim(it->get_ref<const std::string&>());
  // A list or an object makes no sensible heading, so it gives an empty one; a number such as 12
  // becomes "12".
  if (it->is_array() || it->is_object()) return "";
  return trim(it->dump());
}

}  // namespace

Json default_commands() {
  return Json::array({
      default_entry("train d'atterrissage", "n",
                    {"train d atterrissage", "train d'atterissage", "train d aterissage"}),
      default_entry("scanner", "v", {}),
      default_entry("poste combustion", "shift",
                    {"postcombustion", "post combustion", "boss combustion", "poste-combustion",
                     "passe combustion"}),
      default_entry("mode quantique", "b", {}),
      default_entry("bouclier", "insert", {"boucliers", "goupillier"}),
  });
}

bool is_title_item(const Json& item) {
  auto it = item.find("type");
  return it != item.end() && it->is_string() && it->get_ref<const std::string&>() == "title";
}

Json normalize_commands(const Json& items) {
  Json out = Json::array();
  if (!items.is_array()) return out;
  for (const Json& element : items) {
    if (!element.is_object()) continue;
    if (is_title_item(element)) {
      // A title is rebuilt from its two known fields, so any other key it had is lost, unlike a
      // command's.
      out.push_back(Json::object({{"type", "title"}, {"text", title_text(element)}}));
      continue;
    }
    // Working on a copy keeps the keys this code does not know, which then survive a load and a
    // save.
    Json item = element;
    item["type"] = "command";
    if (!item.contains("synonyms")) item["synonyms"] = Json::array();
    item["hold"] = item.contains("hold") ? truth_value(item["hold"]) : false;

    std::int64_t count = 1;
    if (item.contains("repeat_count")) count = integer_form(item["repeat_count"]).value_or(1);
    // Values out of range are pulled to the nearest bound and the command is kept; an unreadable
    // count has already become 1.
    item["repeat_count"] = clamp_int(count, REPEAT_COUNT_MIN, REPEAT_COUNT_MAX);

    double delay = REPEAT_DELAY_DEFAULT_S;
    if (item.contains("repeat_delay"))
      delay = real_form(item["repeat_delay"]).value_or(REPEAT_DELAY_DEFAULT_S);
    // Adding 0.0 turns a negative zero (from -0.0 or "-0") into 0.0, which the clamp lets through.
    item["repeat_delay"] = clamp_real(delay, REPEAT_DELAY_MIN_S, REPEAT_DELAY_MAX_S) + 0.0;

    // A command without a phrase or keys entry is dropped, so positions can shift from those in
    // the input. Blank values pass, since presence alone is tested.
    if (!item.contains("phrase") || !item.contains("keys")) continue;
    out.push_back(std::move(item));
  }
  return out;
}

Json normalized_default_commands() {
  // The built-in entries hold just a phrase, keys and synonyms; normalising adds the type, hold
  // and repeat fields that loaded commands have.
  return normalize_commands(default_commands());
}

CommandsFileRead read_commands_file(const std::filesystem::path& path) {
  CommandsFileRead read;
  DataFileRead file = read_data_file(path, JsonTop::Array);
  switch (file.state) {
    // Nothing is set, so the result keeps its initial state and load_commands falls back without
    // printing an error.
    case DataFileRead::State::Missing:
      break;
    case DataFileRead::State::Usable:
      read.state = CommandsFileRead::State::Usable;
      read.commands = normalize_commands(file.value);
      break;
    case DataFileRead::State::Unusable:
      read.state = CommandsFileRead::State::Unusable;
      read.reason = std::move(file.reason);
      break;
  }
  return read;
}

Json load_commands(const std::filesystem::path& path, std::ostream& err) {
  CommandsFileRead read = read_commands_file(path);
  if (read.state == CommandsFileRead::State::Usable) return std::move(read.commands);
  if (read.state == CommandsFileRead::State::Unusable) {
    err << commands_file_unreadable_text(read.reason) << "\n";
    err.flush();
  }
  // Reached for a missing file as well as an unreadable one; a usable but empty list has already
  // been returned as it is.
  return normalized_default_commands();
}

std::string bounded_document_text(const Json& document) {
  std::string text = dump_json(document);
  if (text.size() > MAX_DATA_FILE_BYTES) {
    // The limit is in bytes, and shifting by 20 bits gives the message whole mebibytes.
    throw FileError(commands_too_large_text(MAX_DATA_FILE_BYTES >> 20));
  }
  return text;
}

void write_commands_file(const std::filesystem::path& path, const Json& commands, FileSync* sync) {
  // The text is built and its size checked before the write begins, so a list that is too large
  // throws and leaves the existing file as it was.
  write_file_atomic(path, bounded_document_text(commands), ".tmp", sync);
}

}  // namespace quorix::voice
