#include "support/json_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "support/environment.h"
#include "support/os_files.h"
#include "support/path_text.h"

namespace quorix {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr int OPEN_ATTEMPTS_WHILE_REPLACED = 50;

std::string describe_errno(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path_to_utf8(path) + ": " + std::strerror(errno);
}

}  // namespace

std::string dump_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Json parse_json_text(std::string_view text) {
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());
  bool too_deep = false;
  Json::parser_callback_t guard = [&too_deep](int depth, Json::parse_event_t, Json&) {
    if (depth > MAX_JSON_DEPTH) too_deep = true;
    return !too_deep;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    if (too_deep) throw JsonParseError("document nested too deeply");
    return value;
  } catch (const Json::exception& e) {
    throw JsonParseError(e.what());
  }
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // On Windows a file is out of reach for a moment while another process puts a new one in its
  // place: the open is tried again for a short while.
  for (int attempt = 0; !in && errno == EACCES && host_system() == HostSystem::Windows &&
                        attempt < OPEN_ATTEMPTS_WHILE_REPLACED;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errno = 0;
    in.clear();
    in.open(path, std::ios::binary);
  }
  if (!in) throw FileError(describe_errno("cannot open", path));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw FileError(describe_errno("cannot read", path));
  return std::move(buffer).str();
}

Json read_json_file(const std::filesystem::path& path) {
  return parse_json_text(read_file_bytes(path));
}

std::optional<Json> try_read_json_file(const std::filesystem::path& path) {
  try {
    return read_json_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::string_view tmp_suffix) {
  std::filesystem::path tmp = path;
  tmp += std::string(tmp_suffix);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw FileError(describe_errno("cannot create", tmp));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      out.close();
      std::filesystem::remove(tmp, ignored);
      throw FileError(describe_errno("cannot write", tmp));
    }
  }
  if (const std::error_code ec = replace_file(tmp, path)) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw FileError("cannot replace " + path_to_utf8(path) + ": " + ec.message());
  }
}

void write_json_file_atomic(const std::filesystem::path& path, const Json& value,
                            std::string_view tmp_suffix) {
  write_file_atomic(path, dump_json(value), tmp_suffix);
}

}  // namespace quorix
