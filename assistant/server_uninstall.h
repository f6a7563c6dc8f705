#pragma once
// Removing the language-model server from a Windows machine, as the reset does on request: its
// processes stopped, its registered uninstaller started, its data folder deleted. Every step
// stands alone and says how it went through `log`.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/uninstall_registry.h"
#include "support/clock.h"
#include "support/event.h"

namespace quorix::assistant {

inline constexpr double SERVER_TASKKILL_TIMEOUT_S = 10.0;
inline constexpr double SERVER_UNINSTALLER_WAIT_S = 3.0;
// The server's two processes: the server itself and its tray program.
inline constexpr std::string_view SERVER_PROCESS_NAMES[] = {"ollama.exe", "ollama app.exe"};

// Cuts a Windows command line into its arguments the way the C runtime of the started program
// does: the program's name ends at the first blank outside double quotes (quotes only group
// there); in the arguments, 2n backslashes before a quote give n and the quote groups, 2n+1
// give n and a literal quote, "" inside a quoted run is a literal quote, and other backslashes
// are literal.
std::vector<std::string> split_command_line(std::string_view command_line);

// The uninstall command of the first entry, in the order of UNINSTALL_SCOPES and of each place,
// whose display name holds `name_part` (letter case ignored) and whose command is not blank;
// trimmed. Nothing when none does.
std::optional<std::string> find_uninstall_command(const UninstallRegistry& registry,
                                                  std::string_view name_part);

struct ServerUninstallContext {
  ProcessRunner& processes;
  const UninstallRegistry& registry;
  Clock& clock;
  // The server's tool when it was found; its processes are stopped only then.
  std::optional<std::filesystem::path> tool;
  // The server's data folder (its models): %USERPROFILE%\.ollama. Empty: left alone.
  std::filesystem::path data_dir;
  // An activity-log line with its kind ("info", "success", "error").
  std::function<void(std::string_view message, std::string_view kind)> log;
  // Cuts the wait after the uninstaller's start short (the program is ending).
  const Event* stop = nullptr;
};

// The steps in order: the processes ended by force (taskkill, through argv), the uninstaller
// started as a program of its own (never through a command shell) and given 3 s, the data
// folder deleted (leaving behind whatever cannot be deleted). Never throws.
void uninstall_server(const ServerUninstallContext& context);

}  // namespace quorix::assistant
