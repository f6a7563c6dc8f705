#pragma once
// The system's list of installed programs, as the system's own "Apps" settings show it: one
// entry per program, with the command that uninstalls it. Only Windows keeps such a list; the
// reset reads it to find the language-model server's uninstaller.
//
// Thread safety: entries() may be called from any thread; each call reads the list anew.
#include <string>
#include <vector>

namespace quorix {

// The three places a Windows installer registers a program, searched in this order.
enum class UninstallScope {
  MachineNative,  // every user, the 64-bit view
  Machine32Bit,   // every user, the view of 32-bit installers
  CurrentUser,    // this user only
};

inline constexpr UninstallScope UNINSTALL_SCOPES[] = {
    UninstallScope::MachineNative, UninstallScope::Machine32Bit, UninstallScope::CurrentUser};

struct UninstallEntry {
  std::string key;  // the entry's own name in the list (a product code, a program's name)
  std::string display_name;
  std::string uninstall_string;  // a command line, as the installer wrote it
  std::string install_location;
};

class UninstallRegistry {
 public:
  virtual ~UninstallRegistry() = default;

  // The entries of one place, in the system's order. A place that does not exist or cannot be
  // read gives no entry, an entry that cannot be read is passed over, and a value that is
  // missing or is not text is empty. Never throws.
  std::vector<UninstallEntry> entries(UninstallScope scope) const noexcept;

 protected:
  virtual std::vector<UninstallEntry> entries_impl(UninstallScope scope) const = 0;
};

}  // namespace quorix
