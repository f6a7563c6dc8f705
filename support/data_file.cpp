/*
 * Reads JSON data files into one of three outcomes (missing, usable, unusable) and moves a file
 * aside under a dated name. Failures to read or parse, and a wrong top level, come back as a state
 * with a French reason instead of an exception. Reading moves nothing: the caller decides whether
 * to set the file aside, and passes the local time that goes into the name.
 */
#include "support/data_file.h"

#include <system_error>

#include "support/json_file.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

const char* kind_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "un objet";
    case Json::value_t::array:
      return "une liste";
    case Json::value_t::string:
      return "un texte";
    case Json::value_t::boolean:
      return "une valeur vrai/faux";
    case Json::value_t::null:
      return "null";
    default:
      // What remains of the parsed kinds is the integer, unsigned and floating-point numbers.
      return "un nombre";
  }
}

const char* expected_text(JsonTop expected) {
  switch (expected) {
    case JsonTop::Object:
      return "d'un objet";
    case JsonTop::Array:
      return "d'une liste";
    case JsonTop::ObjectOrArray:
      return "d'un objet ou d'une liste";
  }
  return "";
}

bool matches(const Json& value, JsonTop expected) {
  switch (expected) {
    case JsonTop::Object:
      return value.is_object();
    case JsonTop::Array:
      return value.is_array();
    case JsonTop::ObjectOrArray:
      return value.is_object() || value.is_array();
  }
  return false;
}

}  // namespace

std::string file_name_text(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

DataFileRead read_data_file(const fs::path& path, JsonTop expected) {
  DataFileRead read;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link is not "missing": it goes on
  // to the read, which fails and makes it unusable. A status that cannot be obtained goes the same
  // way.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return read;
  try {
    read.value = read_json_file(path);
  } catch (const std::exception& e) {
    read.state = DataFileRead::State::Unusable;
    read.reason = e.what();
    read.value = Json();
    return read;
  }
  if (!matches(read.value, expected)) {
    read.state = DataFileRead::State::Unusable;
    // A list where an object is due gives "le fichier contient une liste au lieu d'un objet".
    read.reason = std::string("le fichier contient ") + kind_text(read.value) + " au lieu " +
                  expected_text(expected);
    read.value = Json();
    return read;
  }
  read.state = DataFileRead::State::Usable;
  return read;
}

fs::path set_aside_name(const fs::path& path, const std::tm& when) {
  char stamp[32] = {};
  // Hyphens separate the time's parts because Windows file names cannot hold a colon.
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &when);
  fs::path aside = path;
  aside += std::string(SET_ASIDE_MARK) + std::string(stamp, n);
  return aside;
}

bool is_set_aside_name(std::string_view file_name) {
  const std::size_t at = file_name.rfind(SET_ASIDE_MARK);
  // A name must precede the mark. What follows it is not examined, so numbered names such as "-2"
  // match as well.
  return at != std::string_view::npos && at > 0;
}

std::optional<fs::path> set_aside_file(const fs::path& path, const std::tm& when) {
  const fs::path base = set_aside_name(path, when);
  // The candidates are the plain name, then "-2" up to "-100"; when all are taken the file stays
  // where it is.
  for (int n = 1; n <= 100; ++n) {
    fs::path aside = base;
    if (n > 1) aside += "-" + std::to_string(n);
    std::error_code ec;
    // A status error counts as taken, so only a name known to be absent is used.
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
    // Not a rename over anything: the name was free a moment ago, and a clash means another
    // file, which must not go either.
    fs::rename(path, aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quorix
