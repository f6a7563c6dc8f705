// The freedesktop.org backend: the opener, the sound players and the tool places it hands out,
// over a recording runner (what it would start, and what the search path holds).
#include "platform/linux/desktop/xdg_desktop_integration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/test/recording_process.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

// Checks what the desktop backend would start and which paths it returns, without launching a real
// program. A recording runner takes the place of the process layer: tests first script a program
// or add an executable, then call the backend and read the recorded starts or the returned
// command. env_of supplies the environment from a fixed map, which the getter holds as its own
// copy, so the user's variables have no influence. Only the data folder test touches the disk,
// through a temporary home.
EnvGetter env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    // An absent variable gives nullopt, while one set to "" is returned as such; the test with an
    // empty HOME needs that difference.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgDesktopIntegration, AddressesGoToTheOpenerAsOneArgument) {
  RecordingProcessRunner processes;
  // Makes the opener known to the runner; without this the start fails, as the next test shows.
  processes.script("xdg-open", ScriptedProcess{}, 0);
  XdgDesktopIntegration desktop(processes, env_of({}));
  // A refused address gives false and no exception, and nothing may have been started.
  EXPECT_FALSE(desktop.open_url("file:///etc/passwd"));
  EXPECT_TRUE(processes.started().empty());

  EXPECT_TRUE(desktop.open_url("  https://example.org/t?a=1&b='2' ; rm -rf ~  "));
  const auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].detached);
  // Only the outer blanks go. The quotes, the semicolon and the inner spaces stay within one
  // argument, since no shell splits the line.
  EXPECT_EQ(started[0].request.argv,
            (std::vector<std::string>{"xdg-open", "https://example.org/t?a=1&b='2' ; rm -rf ~"}));
}

TEST(XdgDesktopIntegration, AMissingOpenerIsAnError) {
  RecordingProcessRunner processes;  // nothing scripted: xdg-open is not installed
  XdgDesktopIntegration desktop(processes, env_of({}));
  // Unlike a refused address, which returns false, an accepted one that cannot be opened throws.
  EXPECT_THROW(desktop.open_url("https://example.org"), ProcessError);
}

TEST(XdgDesktopIntegration, PlayerInOrderOfPreference) {
  const fs::path wav = "/tmp/a b.wav";
  struct Case {
    std::map<std::string, std::string> installed;
    std::vector<std::string> argv;  // empty: none found
  };
  // The map hands out its names sorted, so aplay is added first; a backend that took the first one
  // added would fail the first case. aplay also gets -q, which keeps it quiet, and sox is not
  // among the players looked for.
  const Case cases[] = {
      {{{"paplay", "/usr/bin/paplay"}, {"pw-play", "/usr/bin/pw-play"}, {"aplay", "/bin/aplay"}},
       {"/usr/bin/paplay", "/tmp/a b.wav"}},
      {{{"pw-play", "/usr/bin/pw-play"}, {"aplay", "/bin/aplay"}},
       {"/usr/bin/pw-play", "/tmp/a b.wav"}},
      {{{"aplay", "/bin/aplay"}}, {"/bin/aplay", "-q", "/tmp/a b.wav"}},
      {{{"paplay", ""}}, {}},
      {{{"sox", "/usr/bin/play"}}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    RecordingProcessRunner processes;
    for (const auto& [name, path] : c.installed) processes.add_executable(name, path);
    XdgDesktopIntegration desktop(processes, env_of({}));
    std::optional<std::vector<std::string>> argv = desktop.wav_player_command(wav);
    if (c.argv.empty()) {
      EXPECT_FALSE(argv) << (c.installed.empty() ? "" : c.installed.begin()->first);
    } else {
      ASSERT_TRUE(argv);
      // The command starts with the path the lookup found, and the file name with its space stays
      // one argument.
      EXPECT_EQ(*argv, c.argv);
    }
  }
}

TEST(XdgDesktopIntegration, ToolPlacesFollowTheHome) {
  RecordingProcessRunner processes;
  XdgDesktopIntegration with_home(processes, env_of({{"HOME", "/home/lea"}}));
  EXPECT_EQ(with_home.tool_fallback_paths("ollama"),
            (std::vector<fs::path>{"/usr/local/bin/ollama", "/usr/bin/ollama",
                                   "/home/lea/.local/bin/ollama"}));
  // An empty HOME counts as none: joined as it is, it would give the relative path
  // .local/bin/ollama, which depends on the current folder.
  XdgDesktopIntegration homeless(processes, env_of({{"HOME", ""}}));
  EXPECT_EQ(homeless.tool_fallback_paths("ollama"),
            (std::vector<fs::path>{"/usr/local/bin/ollama", "/usr/bin/ollama"}));
}

TEST(XdgDesktopIntegration, FoldersAndLaunchersFromTheEnvironment) {
  RecordingProcessRunner processes;
  test::TempDir home;
  XdgDesktopIntegration desktop(processes, env_of({{"HOME", home.path().string()}}));
  // The program's folder can be written here: a portable install keeps its data beside it.
  EXPECT_EQ(desktop.data_dir(home.path()), home.path());
  // A folder that does not exist cannot hold the data, so the place under HOME is used instead.
  EXPECT_EQ(desktop.data_dir(home / "missing"), home / ".local" / "share" / "quorix");
  EXPECT_EQ(desktop.launcher_paths(),
            (std::vector<fs::path>{home / ".local" / "share" / "applications" / "quorix.desktop",
                                   home / "Desktop" / "quorix.desktop"}));
  XdgDesktopIntegration forced(processes, env_of({{"QUORIX_BASE_DIR", "/data/q"}}));
  // The variable wins even though the program's folder is writable, and its path is returned as
  // given.
  EXPECT_EQ(forced.data_dir(home.path()), "/data/q");
}

}  // namespace
}  // namespace quorix
