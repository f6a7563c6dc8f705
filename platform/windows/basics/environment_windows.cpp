#include <windows.h>

#include "platform/windows/basics/wide_text.h"
#include "support/environment.h"

namespace quorix {

std::optional<std::string> environment_variable(const std::string& name) {
  // The narrow getenv() gives the value in the system's code page: a user folder such as
  // C:\Users\Hélène would not survive it.
  const std::wstring wide_name = windows::to_wide(name);
  std::wstring value(256, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return windows::to_utf8(value);
    }
    value.resize(length);  // the size it needs, its final NUL included
  }
}

HostSystem host_system() {
  return HostSystem::Windows;
}

}  // namespace quorix
