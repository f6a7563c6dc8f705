#include "assistant/server_uninstall.h"

#include <cctype>
#include <system_error>

#include "assistant/assistant_texts.h"

namespace quorix::assistant {
namespace fs = std::filesystem;

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < part.size() && lower(text[start + i]) == lower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size()) return argv;

  // The program's name: quotes group, backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (is_blank(c) && !quoted) {
      break;
    } else {
      program += c;
    }
  }
  argv.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
          // An even count leaves the quote to the grouping rule below.
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (is_blank(c) && !quoted) break;
      argument += c;
      ++i;
    }
    argv.push_back(std::move(argument));
  }
  return argv;
}

std::optional<std::string> find_uninstall_command(const UninstallRegistry& registry,
                                                  std::string_view name_part) {
  for (UninstallScope scope : UNINSTALL_SCOPES) {
    for (const UninstallEntry& entry : registry.entries(scope)) {
      if (!contains_ignoring_case(entry.display_name, name_part)) continue;
      std::string command = trimmed(entry.uninstall_string);
      // An entry left without a command (a half-removed install) must not hide a usable one.
      if (!command.empty()) return command;
    }
  }
  return std::nullopt;
}

namespace {

void stop_server_processes(const ServerUninstallContext& c) {
  c.log(SERVER_STOPPING_TEXT, "info");
  try {
    for (std::string_view name : SERVER_PROCESS_NAMES) {
      ProcessRequest kill;
      kill.argv = {"taskkill", "/IM", std::string(name), "/F"};
      kill.timeout_s = SERVER_TASKKILL_TIMEOUT_S;
      // taskkill's own status says only whether such a process ran: either way, go on.
      c.processes.run(kill);
    }
  } catch (const std::exception&) {
    // No taskkill, or one that hangs: the uninstaller asks the player to close the server.
  }
}

void start_uninstaller(const ServerUninstallContext& c) {
  const std::optional<std::string> command = find_uninstall_command(c.registry, "ollama");
  if (!command) {
    c.log(UNINSTALLER_NOT_FOUND_TEXT, "error");
    return;
  }
  c.log(UNINSTALLER_STARTING_TEXT, "info");
  try {
    // The installer's command line, cut into its arguments and started as that program: no
    // command shell ever reads text that another program wrote into the registry.
    ProcessRequest uninstaller;
    uninstaller.argv = split_command_line(*command);
    // It shows its own confirmation window.
    uninstaller.hidden = false;
    c.processes.start_detached(uninstaller);
  } catch (const std::exception& error) {
    c.log(uninstaller_failed_text(error.what()), "error");
    return;
  }
  c.clock.sleep_s(SERVER_UNINSTALLER_WAIT_S, c.stop);
}

void remove_data_folder(const ServerUninstallContext& c) {
  if (c.data_dir.empty()) return;
  std::error_code ec;
  if (!fs::exists(c.data_dir, ec)) return;
  fs::remove_all(c.data_dir, ec);
  if (ec && fs::exists(c.data_dir)) {
    // What resisted stays; only a folder that could not be opened at all is a failure.
    std::error_code probe;
    fs::directory_iterator it(c.data_dir, probe);
    if (probe) {
      c.log(server_data_removal_failed_text(ec.message()), "error");
      return;
    }
  }
  c.log(SERVER_DATA_REMOVED_TEXT, "success");
}

}  // namespace

void uninstall_server(const ServerUninstallContext& context) {
  try {
    if (context.tool) stop_server_processes(context);
    start_uninstaller(context);
    remove_data_folder(context);
  } catch (...) {
    // The reset goes on whatever this step met (a log callback that threw).
  }
}

}  // namespace quorix::assistant
