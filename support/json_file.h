#pragma once
// Reading and writing the program's JSON files.
//
// Every file is UTF-8 without byte-order mark, indented by two spaces, ": " between key and
// value, non-ASCII characters written as they are, reals with a digit after the point and no
// line feed after the last bracket. Reading accepts an optional byte-order mark.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json.h"

namespace quorix {

class FileSync;

// A file that cannot be read or written; what() is the failure's text.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file larger than the reader accepts; what() says how large, in French.
class FileTooLargeError : public FileError {
 public:
  using FileError::FileError;
};

// A document that is not valid JSON (or nests deeper than MAX_JSON_DEPTH, or, when asked,
// gives a key twice); what() says why, in French.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int MAX_JSON_DEPTH = 256;
// The largest data file the program reads: far above any real command list or settings file
// (a list of several thousand commands weighs well under 1 MiB), small enough that reading it
// keeps the panel answering.
inline constexpr std::uint64_t MAX_DATA_FILE_BYTES = 16ull << 20;

// Whether an object may give the same key twice. Files follow the JSON rule (the last one
// counts); a call from a page that does is refused, as nothing honest writes one.
enum class JsonKeys { LastWins, Unique };

// The text of a document in the files' format. Invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value);

// Parses a document, skipping one leading UTF-8 byte-order mark.
Json parse_json_text(std::string_view text, JsonKeys keys = JsonKeys::LastWins);

// The whole content of a file, as bytes. Throws FileError, FileTooLargeError beyond
// `max_bytes`.
std::string read_file_bytes(const std::filesystem::path& path,
                            std::uint64_t max_bytes = UINT64_MAX);

// Reads and parses a data file (at most MAX_DATA_FILE_BYTES). Throws FileError or
// JsonParseError.
Json read_json_file(const std::filesystem::path& path);

// The parsed file, or nothing when it is missing, unreadable or not valid JSON.
std::optional<Json> try_read_json_file(const std::filesystem::path& path);

// Writes `content` to a temporary file of its own beside `path` ("<name>.<random><tmp_suffix>",
// so that two saves never share one), flushes it to the disk when `sync` is given, renames it
// over `path` and flushes the folder. Saves of one path are serialised, so a reader (or a
// crash, or a power cut once `sync` is given) sees the old file or the new one, never a mix
// or an empty one. Throws FileError; the temporary file is removed on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::string_view tmp_suffix = ".tmp", FileSync* sync = nullptr);

// dump_json + write_file_atomic.
void write_json_file_atomic(const std::filesystem::path& path, const Json& value,
                            std::string_view tmp_suffix = ".tmp", FileSync* sync = nullptr);

// Removes the temporary files that saves interrupted by a crash left in `folder`: regular
// files named "<name>.<16 hex digits><suffix>" whose suffix ends in ".tmp", and the fixed names
// "<name>.json.tmp" and "<name>.json.import.tmp" of earlier versions. Nothing else is touched.
void remove_stale_save_files(const std::filesystem::path& folder);

}  // namespace quorix
