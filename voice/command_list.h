#pragma once
// The command list: command items (a phrase bound to a key string) and title items (group
// headings), in display order, and its working file commands.json.
#include <filesystem>
#include <iosfwd>
#include <string>

#include "support/json.h"

namespace quorix {
class FileSync;
}

namespace quorix::voice {

inline constexpr const char* CONFIG_FILE_NAME = "commands.json";
inline constexpr int REPEAT_COUNT_MIN = 1;
inline constexpr int REPEAT_COUNT_MAX = 50;
inline constexpr double REPEAT_DELAY_MIN_S = 0.0;
inline constexpr double REPEAT_DELAY_MAX_S = 10.0;
inline constexpr double REPEAT_DELAY_DEFAULT_S = 0.1;

// The first-run list, before normalisation (each entry: phrase, keys, synonyms).
Json default_commands();

// A new list where every element is a valid command or title item: non-mappings dropped,
// titles reduced to type and trimmed text, command fields converted and bounded (extra keys
// kept in place, added keys appended), commands without phrase or keys dropped.
Json normalize_commands(const Json& items);

// normalize_commands(default_commands()).
Json normalized_default_commands();

// What a command-list file holds. Only a list is a command list: anything else (an object such
// as {"commands": [...]}, a text, a number, a file too large, not UTF-8 or not JSON) is
// unusable, and must be set aside rather than replaced.
struct CommandsFileRead {
  enum class State { Missing, Usable, Unusable };
  State state = State::Missing;
  Json commands = Json::array();  // Usable: the normalised list
  std::string reason;             // Unusable: why, in French
};
CommandsFileRead read_commands_file(const std::filesystem::path& path);

// The list held by `path`: missing gives the defaults; an unusable file gives the defaults and
// writes the line "[Erreur] Impossible de lire commands.json (...). Retour aux commandes par
// défaut." to `err`. The file is never modified.
Json load_commands(const std::filesystem::path& path, std::ostream& err);

// Writes the list in the files' format, through a temporary file and a rename so that a crash
// during the save leaves the previous file, flushed to the disk through `sync` when given.
// Throws FileError, also for a list beyond MAX_DATA_FILE_BYTES (it could not be read back).
void write_commands_file(const std::filesystem::path& path, const Json& commands,
                         FileSync* sync = nullptr);

// The text of a command list or profile document, checked against MAX_DATA_FILE_BYTES.
// Throws FileError beyond it.
std::string bounded_document_text(const Json& document);

// True for a title item of a normalised list.
bool is_title_item(const Json& item);

}  // namespace quorix::voice
