#pragma once
// UninstallRegistry for Windows: the Uninstall keys of the registry, read with RegOpenKeyExW,
// RegEnumKeyExW and RegQueryValueExW (no PowerShell child in between).
#include <map>
#include <string>

#include "platform/uninstall_registry.h"

namespace quorix::windows {

// One place of the list: a key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, in the 64-bit or the
// 32-bit view of the registry.
struct UninstallPlace {
  bool machine = true;
  std::string subkey;  // UTF-8
  bool view_32bit = false;
};

// SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall of the machine (64-bit view, then 32-bit
// view, the one that holds WOW6432Node) and of the current user.
std::map<UninstallScope, UninstallPlace> system_uninstall_places();

class WindowsUninstallRegistry final : public UninstallRegistry {
 public:
  // Tests point the scopes at keys of their own.
  explicit WindowsUninstallRegistry(
      std::map<UninstallScope, UninstallPlace> places = system_uninstall_places());

 protected:
  std::vector<UninstallEntry> entries_impl(UninstallScope scope) const override;

 private:
  std::map<UninstallScope, UninstallPlace> places_;
};

}  // namespace quorix::windows
