/*
 * Reads files under a size limit, parses them as JSON with checks on encoding, depth and repeated
 * keys, and saves files by replacing them whole. A read passes from bytes to text to document,
 * each stage throwing its own kind of error with a French message. A save writes a uniquely named
 * temporary file in the target's folder and then puts it in the target's place, holding a lock
 * chosen by path. Those locks are the only state that calls share, and they serialise saves within
 * this process, not reads.
 */
#include "support/json_file.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/environment.h"
#include "support/file_sync.h"
#include "support/os_files.h"
#include "support/text.h"
#include "support/unique_temp.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr int OPEN_ATTEMPTS_WHILE_REPLACED = 50;

std::string quoted(const fs::path& path) {
  const std::u8string text = path.u8string();
  return "« " + std::string(text.begin(), text.end()) + " »";
}

std::string describe_errno(const std::string& what, const fs::path& path) {
  // errno is read here, so nothing that may change it should run between the failure and this
  // call.
  return what + " " + quoted(path) + " : " + std::strerror(errno);
}

std::string megabytes_text(std::uint64_t bytes) {
  // Rounds up, so a file one byte over 16 MiB is reported as "17 Mo" and not as the limit itself.
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " Mo";
}

// Saves of one file wait for each other; saves of different files rarely share a lock.
std::mutex& save_lock_for(const fs::path& path) {
  // A fixed pool avoids keeping one mutex per path ever saved. Two paths that fall on the same
  // slot merely wait for each other.
  static std::array<std::mutex, 64> locks;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  // The absolute, normalised form gives "a.json" and "./a.json" the same lock.
  const std::u8string normal = absolute.lexically_normal().u8string();
  const std::size_t slot = std::hash<std::u8string>{}(normal);
  return locks[slot % locks.size()];
}

bool is_hex_tag(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<name>.<16 hex><suffix ending in .tmp>", or an earlier version's fixed temporary names.
bool is_stale_save_name(std::string_view name) {
  if (!name.ends_with(".tmp")) return false;
  if (name.ends_with(".json.tmp") || name.ends_with(".json.import.tmp")) return true;
  // The tag follows the last "." that is followed by 16 hex digits and then the suffix.
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', dot + 1)) {
    // With fewer than 16 characters after this dot, later dots have fewer still, so the search can
    // end.
    if (dot == 0 || dot + 17 > name.size()) break;
    if (!is_hex_tag(name.substr(dot + 1, 16))) continue;
    // In "commands.json.0123456789abcdef.tmp" the first dot fails the hex test on
    // "json.0123456789a"; the second passes and leaves ".tmp".
    const std::string_view suffix = name.substr(dot + 17);
    if (!suffix.empty() && suffix.front() == '.' && suffix.ends_with(".tmp")) return true;
  }
  return false;
}

}  // namespace

std::string dump_json(const Json& value) {
  // Without the replace handler, dump would throw on a string that is not valid UTF-8 and the save
  // would fail.
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Json parse_json_text(std::string_view text, JsonKeys keys) {
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());
  // Outside strings any byte above 0x7F is a syntax error anyway; saying what it is helps the
  // player who saved the file from another editor in another encoding.
  if (!is_valid_utf8(text)) {
    throw JsonParseError("texte qui n'est pas de l'UTF-8 valable (autre encodage ?)");
  }
  bool too_deep = false;
  std::optional<std::string> duplicate;
  // One set of keys per open object, innermost last. {"a":{"a":1}} is therefore accepted, while
  // {"a":1,"a":2} is a duplicate.
  std::vector<std::unordered_set<std::string>> open_objects;
  Json::parser_callback_t guard = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > MAX_JSON_DEPTH) too_deep = true;
    // Returning false makes the parser drop the value but read on. Once a limit is broken, the
    // rest of the text is checked for syntax without being kept.
    if (too_deep || duplicate) return false;
    if (keys == JsonKeys::Unique) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case Json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case Json::parse_event_t::key:
          if (!open_objects.empty() && parsed.is_string() &&
              !open_objects.back().insert(parsed.get<std::string>()).second) {
            duplicate = parsed.get<std::string>();
            return false;
          }
          break;
        default:
          break;
      }
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true,
                        /*ignore_comments=*/false);
  } catch (const Json::parse_error& e) {
    // The byte position counts from after the byte-order mark, if there was one.
    throw JsonParseError("JSON non valable à l'octet " + std::to_string(e.byte));
  } catch (const Json::out_of_range&) {
    throw JsonParseError("nombre hors des limites (trop grand pour être lu)");
  } catch (const Json::exception& e) {
    // The general type must be caught last, or it would hide the two more precise messages above.
    throw JsonParseError(std::string("JSON non valable : ") + e.what());
  }
  // The guard only sets flags, which become errors here. A syntax error further on in the text
  // wins over them, having already been thrown.
  if (too_deep) {
    throw JsonParseError("imbrication de plus de " + std::to_string(MAX_JSON_DEPTH) + " niveaux");
  }
  if (duplicate) throw JsonParseError("clé « " + *duplicate + " » donnée deux fois");
  return value;
}

std::string read_file_bytes(const fs::path& path, std::uint64_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  // On Windows a file is out of reach for a moment while another process puts a new one in its
  // place: the open is tried again for a short while.
  for (int attempt = 0; !in && errno == EACCES && host_system() == HostSystem::Windows &&
                        attempt < OPEN_ATTEMPTS_WHILE_REPLACED;
       ++attempt) {
    // Fifty attempts 10 ms apart make the caller wait about half a second at most before the
    // failure is reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cleared so that an old EACCES cannot keep the loop going after a failure of another kind.
    errno = 0;
    in.clear();
    in.open(path, std::ios::binary);
  }
  if (!in) throw FileError(describe_errno("impossible d'ouvrir", path));
  if (max_bytes != UINT64_MAX) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    // Refuses an oversized file before reading any of it. An unknown size is no error, as the loop
    // below counts the bytes itself.
    if (!ec && size > max_bytes) {
      throw FileTooLargeError("fichier de " + megabytes_text(size) + ", au-delà de la limite de " +
                              megabytes_text(max_bytes));
    }
  }
  std::string bytes;
  char block[65536];
  // The last, partial block makes read fail yet still fills gcount: 70000 bytes arrive as 65536,
  // then 4464, and the next read gives 0 and ends the loop.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    if (bytes.size() + static_cast<std::uint64_t>(in.gcount()) > max_bytes) {
      // It grew while being read, or is not a plain file: the limit still holds.
      throw FileTooLargeError("fichier au-delà de la limite de " + megabytes_text(max_bytes));
    }
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also sets the stream's fail state, so only bad() tells a real read error.
  if (in.bad()) throw FileError(describe_errno("impossible de lire", path));
  return bytes;
}

Json read_json_file(const fs::path& path) {
  return parse_json_text(read_file_bytes(path, MAX_DATA_FILE_BYTES));
}

std::optional<Json> try_read_json_file(const fs::path& path) {
  try {
    // A repeated key is accepted here, the default rule being that the last one wins.
    return read_json_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_file_atomic(const fs::path& path, std::string_view content, std::string_view tmp_suffix,
                       FileSync* sync) {
  fs::path folder = path.parent_path();
  // A bare file name has no parent. The temporary file must be in the target's own folder, since a
  // rename does not work across file systems.
  if (folder.empty()) folder = ".";
  const std::u8string name = path.filename().u8string();
  std::lock_guard serial(save_lock_for(path));
  // Declared after the lock, so it is destroyed first: cleanup after a failure ends before another
  // save of this path can start.
  TempPathGuard tmp;
  try {
    tmp.reset(
        create_unique_temp_file(folder, std::string(name.begin(), name.end()) + ".", tmp_suffix));
  } catch (const std::exception&) {
    throw FileError(describe_errno("impossible de créer un fichier temporaire pour", path));
  }
  {
    std::ofstream out(tmp.path(), std::ios::binary | std::ios::trunc);
    if (!out) throw FileError(describe_errno("impossible de créer", tmp.path()));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing writes out what is still buffered, so a full disk may show only now; the check has
    // to come after it. It also frees the file for the replacement, which Windows can refuse while
    // it is open.
    out.close();
    if (!out) throw FileError(describe_errno("impossible d'écrire", tmp.path()));
  }
  if (sync) sync->flush_file(tmp.path());
  if (const std::error_code ec = replace_file(tmp.path(), path)) {
    throw FileError("impossible de remplacer " + quoted(path) + " : " + ec.message());
  }
  // The temporary name now belongs to no file of ours, so the guard must let go of it.
  tmp.release();
  // The new content is already in place here: an error from this flush does not mean that the old
  // file was kept.
  if (sync) sync->flush_folder(folder);
}

void write_json_file_atomic(const fs::path& path, const Json& value, std::string_view tmp_suffix,
                            FileSync* sync) {
  // The text is built before any file is touched, so a failure to build it leaves the folder as it
  // was.
  write_file_atomic(path, dump_json(value), tmp_suffix, sync);
}

// Takes no save lock, and the names it matches are those of saves in progress too. Run it before
// saves to the folder begin, or it may delete a temporary file still in use.
void remove_stale_save_files(const fs::path& folder) {
  std::error_code ec;
  // A folder that is missing or cannot be listed ends the loop quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::u8string name = it->path().filename().u8string();
    if (!is_stale_save_name(
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) {
      continue;
    }
    // Kept apart from the loop's own error code, so one file that cannot be removed does not stop
    // the sweep.
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace quorix
