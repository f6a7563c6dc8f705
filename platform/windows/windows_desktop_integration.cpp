/*
 * Connects the desktop services to the Windows shell: known folders, opening addresses, the
 * desktop shortcut and the PowerShell that plays sounds. The class holds replaceable functions for
 * the places it asks about, and its constructor fills the empty ones with the system functions
 * defined here. Shell calls that use COM objects or open an address set COM up for their own
 * length. A missing folder or PowerShell comes back as an empty result, while a failure to open an
 * address or write a shortcut throws.
 */
#include "platform/windows/windows_desktop_integration.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/process.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/powershell_script.h"
#include "platform/windows/windows_data_folder.h"
#include "support/path_text.h"

namespace quorix::windows {

namespace fs = std::filesystem;

namespace {

// COM for the length of one shell call on the calling thread. A thread already in the
// multithreaded apartment keeps it (the shell's objects work there too).
class ShellComScope : public ComScope {
 public:
  ShellComScope() : ComScope(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) {}
};

struct ShellComRelease {
  void operator()(IUnknown* object) const {
    if (object) object->Release();
  }
};

// An empty path counts as no folder. The buffer is freed whatever the result, as the shell
// requires; CoTaskMemFree accepts null.
std::optional<fs::path> shell_known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::optional<fs::path> folder;
  if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') folder = fs::path(std::wstring(raw));
  CoTaskMemFree(raw);
  return folder;
}

[[noreturn]] void throw_shortcut_failure(const fs::path& shortcut, HRESULT hr) {
  throw std::runtime_error("Impossible de créer le raccourci « " + path_to_utf8(shortcut) +
                           " » : " + error_text(static_cast<unsigned long>(hr)));
}

}  // namespace

std::optional<fs::path> known_desktop_dir() {
  return shell_known_folder(FOLDERID_Desktop);
}

std::optional<fs::path> known_local_app_data_dir() {
  return shell_known_folder(FOLDERID_LocalAppData);
}

// Built from the system directory and not searched for on PATH, so another powershell.exe found
// there is not taken.
std::optional<fs::path> system_powershell() {
  wchar_t system_dir[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH + 1);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed, hence the upper limit.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  const fs::path exe = fs::path(std::wstring(system_dir, length)) / L"WindowsPowerShell" / L"v1.0" /
                       L"powershell.exe";
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) return std::nullopt;
  return exe;
}

// Returns an empty path when the system gives no name.
fs::path running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A name that does not fit is cut and the count equals the buffer's size, so only a smaller
    // count proves it whole. Otherwise the buffer doubles: 260, 520, 1040 characters.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void shell_open_address(const std::string& address) {
  ShellComScope com;
  // Cleared so that an error left by an earlier call is not reported as this one's. If the shell
  // sets none, its own return value is used as the code.
  SetLastError(ERROR_SUCCESS);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", to_wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values up to 32 are the shell's error codes.
  if (reinterpret_cast<INT_PTR>(result) > 32) return;
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) code = static_cast<DWORD>(reinterpret_cast<INT_PTR>(result));
  throw ProcessError(
      ProcessErrorKind::CannotStart,
      "Impossible d'ouvrir « " + address + " » dans le navigateur : " + error_text(code));
}

// Sets the target, folder and icon on a shell link, then saves it through the link's file
// interface. The first step that fails throws, with the shortcut's path and the system's text in
// the message.
void write_shell_shortcut(const fs::path& shortcut, const fs::path& executable,
                          const fs::path& working_dir) {
  ShellComScope com;
  IShellLinkW* raw_link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&raw_link));
  if (FAILED(hr)) throw_shortcut_failure(shortcut, hr);
  // Declared after `com`, so the interface is released before the COM scope ends.
  std::unique_ptr<IShellLinkW, ShellComRelease> link(raw_link);
  const std::wstring target = executable.wstring();
  if (FAILED(hr = link->SetPath(target.c_str()))) throw_shortcut_failure(shortcut, hr);
  if (FAILED(hr = link->SetWorkingDirectory(working_dir.wstring().c_str())))
    throw_shortcut_failure(shortcut, hr);
  // The executable's first icon.
  if (FAILED(hr = link->SetIconLocation(target.c_str(), 0))) throw_shortcut_failure(shortcut, hr);
  IPersistFile* raw_file = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&raw_file));
  if (FAILED(hr)) throw_shortcut_failure(shortcut, hr);
  std::unique_ptr<IPersistFile, ShellComRelease> file(raw_file);
  if (FAILED(hr = file->Save(shortcut.wstring().c_str(), TRUE)))
    throw_shortcut_failure(shortcut, hr);
}

// An existing shortcut is left as it is, wherever it points. The one with the old name is deleted
// first in any case, and a failure to delete it is ignored.
void ensure_desktop_shortcut_in(const fs::path& desktop_dir, const fs::path& executable,
                                const fs::path& base_dir) {
  DeleteFileW((desktop_dir / path_from_utf8(OLD_DESKTOP_SHORTCUT_FILE)).wstring().c_str());
  const fs::path shortcut = desktop_dir / path_from_utf8(DESKTOP_SHORTCUT_FILE);
  std::error_code ec;
  // An error means that the shortcut's presence is unknown; it is then treated as present and
  // nothing is written.
  if (fs::exists(shortcut, ec) || ec) return;
  // Written aside, then renamed without replacing: a start cut short leaves no half shortcut
  // that every later start would take for the player's own, and a shortcut that appeared in
  // the meantime is kept.
  const fs::path aside = desktop_dir / (path_from_utf8(DESKTOP_SHORTCUT_FILE).wstring() + L"." +
                                        std::to_wstring(GetCurrentProcessId()) + L".tmp");
  // The process id in the aside name keeps two instances starting together from writing the same
  // file. A failed write removes whatever was left there before the exception goes on.
  try {
    write_shell_shortcut(aside, executable, base_dir);
  } catch (...) {
    DeleteFileW(aside.wstring().c_str());
    throw;
  }
  // A failed move is not reported: only the aside file is removed, and a later call tries again if
  // the shortcut is still absent.
  if (!MoveFileExW(aside.wstring().c_str(), shortcut.wstring().c_str(), MOVEFILE_WRITE_THROUGH))
    DeleteFileW(aside.wstring().c_str());
}

// After this each place can be called without a check, as the methods below do.
WindowsDesktopIntegration::WindowsDesktopIntegration(EnvGetter env, WindowsDesktopPlaces places)
    : env_(std::move(env)), places_(std::move(places)) {
  if (!places_.desktop_dir) places_.desktop_dir = known_desktop_dir;
  if (!places_.local_app_data_dir) places_.local_app_data_dir = known_local_app_data_dir;
  if (!places_.powershell) places_.powershell = system_powershell;
  if (!places_.open_address) places_.open_address = shell_open_address;
}

fs::path WindowsDesktopIntegration::data_dir_impl(const fs::path& exe_dir) const {
  return windows_base_dir(env_, exe_dir, is_writable_dir, places_.local_app_data_dir());
}

// Gives the place where the shortcut belongs, whether or not it exists.
std::vector<fs::path> WindowsDesktopIntegration::launcher_paths_impl() const {
  std::optional<fs::path> desktop = places_.desktop_dir();
  if (!desktop) return {};
  return {*desktop / path_from_utf8(DESKTOP_SHORTCUT_FILE)};
}

void WindowsDesktopIntegration::ensure_launchers_impl(const fs::path& executable,
                                                      const fs::path& base_dir) {
  // running_executable answers a failure with an empty path, and a shortcut needs a target.
  // Development runs get none either.
  if (executable.empty() || is_development_run(executable)) return;
  std::optional<fs::path> desktop = places_.desktop_dir();
  if (!desktop) return;
  ensure_desktop_shortcut_in(*desktop, executable, base_dir);
}

void WindowsDesktopIntegration::open_url_impl(const std::string& address) {
  places_.open_address(address);
}

std::optional<std::vector<std::string>> WindowsDesktopIntegration::wav_player_command_impl(
    const fs::path& wav_file) const {
  std::optional<fs::path> powershell = places_.powershell();
  if (!powershell) return std::nullopt;
  return windows_playback_argument_vector(*powershell, wav_file);
}

std::string WindowsDesktopIntegration::missing_wav_player_text_impl() const {
  return "Aucun lecteur audio trouvé (PowerShell, dans le dossier système de Windows).";
}

std::vector<fs::path> WindowsDesktopIntegration::tool_fallback_paths_impl(
    std::string_view tool) const {
  return windows_tool_fallback_paths(tool, env_);
}

}  // namespace quorix::windows
