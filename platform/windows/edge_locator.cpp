/*
 * Builds an ordered list of possible msedge.exe paths from the environment and the registry, then
 * takes the first one that exists. locate_edge reads the two App Paths values, edge_candidates
 * merges them with the environment's folders, and first_existing_edge probes the result. Only the
 * registry read and the file test touch the system, so the ordering rules depend on nothing but
 * their arguments.
 */
#include "platform/windows/edge_locator.h"

#include <windows.h>

#include <system_error>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/windows_data_folder.h"
#include "support/path_text.h"

namespace quorix::windows {

namespace fs = std::filesystem;

namespace {

// Compares the last four characters without regard to case, so "C:\Edge\MSEDGE.EXE" passes. The
// length test comes first because substr would throw on a start position past the end.
bool names_an_exe(const std::string& text) {
  if (!is_absolute_windows_path(text) || text.size() < 4) return false;
  std::string tail = text.substr(text.size() - 4);
  for (char& c : tail) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return tail == ".exe";
}

// Quotes go only as a pair; a lone one at either end stays part of the text.
std::string without_quotes(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return text;
}

// The default value of App Paths\msedge.exe under `root`; nothing when absent.
std::optional<std::string> app_path_value(HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> value;
  DWORD type = 0;
  DWORD bytes = 0;
  // This first query only asks for the type and the byte count. Other value types, empty values
  // and those of 64 KiB or more count as absent.
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0 && bytes < 64 * 1024) {
    // One spare character covers an odd byte count: 11 bytes give 5 + 1 characters, 12 bytes of
    // room. If the value grows before the second query, that query fails and nothing is returned.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &got) == ERROR_SUCCESS) {
      // The stored string may or may not carry its terminator, so the length comes from the bytes
      // read and trailing zeros are then dropped.
      text.resize(got / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      value = to_utf8(text);
    }
  }
  RegCloseKey(key);
  return value;
}

}  // namespace

std::vector<fs::path> edge_candidates(const EnvGetter& env,
                                      const std::vector<std::string>& app_paths) {
  std::vector<fs::path> places;
  if (std::optional<std::string> chosen = env(EDGE_OVERRIDE_VARIABLE); chosen && !chosen->empty()) {
    const std::string value = without_quotes(*chosen);
    if (names_an_exe(value)) places.push_back(path_from_utf8(value));
    // Returns even when the value was rejected, leaving the list empty.
    return places;
  }
  for (const char* root : {"ProgramFiles(x86)", "ProgramFiles"}) {
    const std::optional<std::string> folder = env(root);
    if (!folder || !is_absolute_windows_path(*folder)) continue;
    std::string place = *folder;
    if (place.back() != '\\' && place.back() != '/') place += '\\';
    place += "Microsoft\\Edge\\Application\\msedge.exe";
    places.push_back(path_from_utf8(place));
  }
  for (const std::string& registered : app_paths) {
    // Variables are expanded for both registry string types, since the type is not passed on with
    // the text.
    const std::string value = without_quotes(expand_percent_variables(registered, env));
    if (names_an_exe(value)) places.push_back(path_from_utf8(value));
  }
  return places;
}

std::optional<fs::path> first_existing_edge(const std::vector<fs::path>& candidates,
                                            const std::function<bool(const fs::path&)>& is_file) {
  for (const fs::path& place : candidates)
    if (is_file(place)) return place;
  return std::nullopt;
}

std::optional<fs::path> locate_edge(const EnvGetter& env) {
  std::vector<std::string> registered;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    if (std::optional<std::string> value = app_path_value(root)) registered.push_back(*value);
  // The error_code overload keeps an unreadable path from throwing: it counts as no file and the
  // search moves on.
  return first_existing_edge(edge_candidates(env, registered), [](const fs::path& place) {
    std::error_code ec;
    return fs::is_regular_file(place, ec);
  });
}

}  // namespace quorix::windows
