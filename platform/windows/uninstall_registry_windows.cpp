/*
 * Lists the programs recorded under the registry's Uninstall keys. Each scope maps to one place, a
 * root, a subkey and a 32-bit or 64-bit view, and entries_impl opens that key, walks its subkeys
 * by index and reads three text values from each. Key handles are closed by their owner as it
 * leaves scope. A scope with no place, or a key that cannot be opened, gives an empty list rather
 * than an error.
 */
#include "platform/windows/uninstall_registry_windows.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/windows/basics/wide_text.h"

namespace quorix::windows {

namespace {

constexpr const char* UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// A key's name is at most 255 characters.
constexpr DWORD KEY_NAME_CAPACITY = 256;

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

UniqueKey open_key(HKEY parent, const std::wstring& subkey, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, subkey.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return UniqueKey(key);
}

// The first call only measures, the second fills. Both counts include the closing NUL, so "C:\App"
// comes back as 7 and is cut to 6. When either call fails, or the result no longer fits, the text
// is returned unexpanded.
std::wstring expanded(const std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring out(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (written == 0 || written > needed) return text;
  out.resize(written - 1);
  return out;
}

// A text value (REG_SZ, or REG_EXPAND_SZ with its variables expanded); empty when the value is
// missing or of another type. The stored text need not end with a NUL.
std::string text_value(HKEY key, const wchar_t* name) {
  // The size can change between the two queries, so a value that has grown is measured again, four
  // times at most, then treated as missing.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // The size is in bytes. The extra element also covers an odd size: 11 bytes give 5 + 1
    // elements, which is 12 bytes.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD filled = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LONG status = RegQueryValueExW(key, name, nullptr, &type,
                                         reinterpret_cast<BYTE*>(buffer.data()), &filled);
    if (status == ERROR_MORE_DATA) continue;  // the value grew in between
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    std::wstring text(buffer.data(), filled / sizeof(wchar_t));
    if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return to_utf8(type == REG_EXPAND_SZ ? expanded(text) : text);
  }
  return {};
}

}  // namespace

std::map<UninstallScope, UninstallPlace> system_uninstall_places() {
  return {
      {UninstallScope::MachineNative, {true, UNINSTALL_KEY, false}},
      {UninstallScope::Machine32Bit, {true, UNINSTALL_KEY, true}},
      {UninstallScope::CurrentUser, {false, UNINSTALL_KEY, false}},
  };
}

WindowsUninstallRegistry::WindowsUninstallRegistry(std::map<UninstallScope, UninstallPlace> places)
    : places_(std::move(places)) {}

std::vector<UninstallEntry> WindowsUninstallRegistry::entries_impl(UninstallScope scope) const {
  const auto place = places_.find(scope);
  if (place == places_.end()) return {};
  const REGSAM view = place->second.view_32bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  UniqueKey list = open_key(place->second.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                            to_wide(place->second.subkey), KEY_ENUMERATE_SUB_KEYS | view);
  if (!list) return {};

  std::vector<UninstallEntry> entries;
  for (DWORD index = 0;; ++index) {
    wchar_t name[KEY_NAME_CAPACITY];
    // Goes in as the capacity and comes back as the name's length without its NUL, so it must be
    // set again for each call.
    DWORD length = KEY_NAME_CAPACITY;
    const LONG status =
        RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      // A name longer than a key may have, or a key removed while listing: pass it over. Any
      // other failure ends the list.
      if (status == ERROR_MORE_DATA) continue;
      break;
    }
    const std::wstring subkey(name, length);
    // The subkey is opened in the same view as its parent. One that cannot be opened is skipped,
    // while one that lacks a value is still listed with that text empty.
    UniqueKey entry_key = open_key(list.get(), subkey, KEY_QUERY_VALUE | view);
    if (!entry_key) continue;
    UninstallEntry entry;
    entry.key = to_utf8(subkey);
    entry.display_name = text_value(entry_key.get(), L"DisplayName");
    entry.uninstall_string = text_value(entry_key.get(), L"UninstallString");
    entry.install_location = text_value(entry_key.get(), L"InstallLocation");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace quorix::windows
