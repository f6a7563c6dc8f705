#pragma once
// Reading and writing the program's JSON files.
//
// Every file is UTF-8 without byte-order mark, indented by two spaces, ": " between key and
// value, non-ASCII characters written as they are, reals with a digit after the point and no
// line feed after the last bracket. Reading accepts an optional byte-order mark.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json.h"

namespace quorix {

// A file that cannot be read or written; what() is the failure's text.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document that is not valid JSON (or nests deeper than MAX_JSON_DEPTH).
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int MAX_JSON_DEPTH = 256;

// The text of a document in the files' format. Invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value);

// Parses a document, skipping one leading UTF-8 byte-order mark.
Json parse_json_text(std::string_view text);

// The whole content of a file, as bytes. Throws FileError.
std::string read_file_bytes(const std::filesystem::path& path);

// Reads and parses a file. Throws FileError or JsonParseError.
Json read_json_file(const std::filesystem::path& path);

// The parsed file, or nothing when it is missing, unreadable or not valid JSON.
std::optional<Json> try_read_json_file(const std::filesystem::path& path);

// Writes `content` to `path` + `tmp_suffix` in the same folder, then renames it over `path`,
// so that a reader (or a crash) sees the old file or the new one, never a half-written one.
// Throws FileError; the temporary file is removed on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::string_view tmp_suffix = ".tmp");

// dump_json + write_file_atomic.
void write_json_file_atomic(const std::filesystem::path& path, const Json& value,
                            std::string_view tmp_suffix = ".tmp");

}  // namespace quorix
