#pragma once
// Data files that cannot be used. A file the program cannot read is never overwritten: it is
// renamed beside itself under a name that says so ("commands.json.illisible-2026-12-21T10-15-00"),
// where the player (and the day's backup) still finds it, and the program starts from what it
// would use for a missing file.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "support/json.h"

namespace quorix {

inline constexpr const char* SET_ASIDE_MARK = ".illisible-";

// What the top level of a data file must be.
enum class JsonTop { Object, Array, ObjectOrArray };

struct DataFileRead {
  enum class State { Missing, Usable, Unusable };
  State state = State::Missing;
  Json value;          // Usable: the document
  std::string reason;  // Unusable: why, in French (too large, not UTF-8, not JSON, wrong kind)
};

// Reads and parses a data file (bounded by MAX_DATA_FILE_BYTES) and checks its top level.
// A file that exists but cannot be opened counts as unusable too: a save would replace it.
DataFileRead read_data_file(const std::filesystem::path& path, JsonTop expected);

// The name `path` takes when set aside at local time `when`:
// "<name>.illisible-YYYY-MM-DDTHH-MM-SS".
std::filesystem::path set_aside_name(const std::filesystem::path& path, const std::tm& when);

// True for a name made by set_aside_name.
bool is_set_aside_name(std::string_view file_name);

// Renames `path` to its set-aside name (with "-2", "-3"... when that name is taken). Gives the
// new path, or nothing when the file could not be moved (it is then left where it is).
std::optional<std::filesystem::path> set_aside_file(const std::filesystem::path& path,
                                                    const std::tm& when);

// The file name as UTF-8 text, for messages.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace quorix
