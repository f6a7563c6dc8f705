// Removing the language-model server: the registry's uninstall command found and cut into its
// arguments by the C runtime's rules, and the steps through the recording backends.
#include "assistant/server_uninstall.h"

#include <gtest/gtest.h>

#include "platform/test/recording_process.h"
#include "platform/test/recording_uninstall_registry.h"
#include "tests/common/temp_dir.h"

namespace quorix::assistant {
namespace {
// Its own names: test files are built together in one unit.
namespace server_uninstall_cases {

using Args = std::vector<std::string>;
using test::TempDir;
using test::write_text;

// The splitter has two modes. In the first word, the program, a backslash is always literal, so
// the quote in "C:\dir\"x closes the quoted part and x is glued on, giving C:\dir\x. In later
// words, backslashes count only when a quote follows: a\\"b c" gives a\b c, because the pair
// becomes one backslash and the quote then opens a part that keeps its space, while the four in
// f\\\\g all stay. A doubled quote inside a quoted part is one literal quote, a lone "" is an
// empty argument, and a blank line gives no arguments.
TEST(SplitCommandLine, FollowsTheRulesOfTheCRuntime) {
  struct Case {
    std::string line;
    Args argv;
  };
  const std::vector<Case> cases = {
      {R"("C:\Users\Hélène\AppData\Local\Programs\Ollama\unins000.exe")",
       {R"(C:\Users\Hélène\AppData\Local\Programs\Ollama\unins000.exe)"}},
      {R"("C:\Program Files\Ollama\unins000.exe" /SILENT)",
       {R"(C:\Program Files\Ollama\unins000.exe)", "/SILENT"}},
      {"MsiExec.exe /X{0A1B2C3D-1111-2222-3333-444455556666}",
       {"MsiExec.exe", "/X{0A1B2C3D-1111-2222-3333-444455556666}"}},
      // A program's name keeps its backslashes, even before a quote.
      {R"("C:\dir\"x a)", {R"(C:\dir\x)", "a"}},
      // Arguments: backslashes before a quote halve, an odd one escapes the quote.
      {R"(p a\\"b c"  d\"e f\\\\g)", {"p", R"(a\b c)", R"(d"e)", R"(f\\\\g)"}},
      {R"(p "a ""quoted"" word" "")", {"p", R"(a "quoted" word)", ""}},
      {"\t  p\targ  ", {"p", "arg"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.argv) << c.line;
}

// The name fills the first two fields, so it is copied twice and only the command is moved.
UninstallEntry entry(std::string name, std::string command) {
  return UninstallEntry{name, name, std::move(command), ""};
}

// An expected command is the registry's text with the outer blanks and line ends trimmed but its
// quotes kept, since split_command_line needs them to find where the program ends. Names match
// without regard to case and need not be equal: "OLLAMA version 0.5.7" is found by "ollama".
TEST(FindUninstallCommand, TakesTheFirstUsableEntryInTheOrderOfThePlaces) {
  struct Case {
    const char* what;
    std::vector<UninstallEntry> native, wow32, user;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"none anywhere", {entry("Git", "git-uninstall.exe")}, {}, {}, std::nullopt},
      {"only this user's, letter case ignored",
       {},
       {},
       {entry("Other", "o.exe"), entry("OLLAMA version 0.5.7", "  \"C:\\u\\unins000.exe\"\r\n")},
       "\"C:\\u\\unins000.exe\""},
      {"machine before user",
       {entry("Ollama", "machine.exe")},
       {},
       {entry("Ollama", "user.exe")},
       "machine.exe"},
      {"32-bit view before user",
       {},
       {entry("ollama", "wow.exe")},
       {entry("Ollama", "user.exe")},
       "wow.exe"},
      {"the first of a place",
       {entry("Ollama A", "a.exe"), entry("Ollama B", "b.exe")},
       {},
       {},
       "a.exe"},
      {"an entry without a command is passed over",
       {entry("Ollama", "   ")},
       {},
       {entry("Ollama", "user.exe")},
       "user.exe"},
  };
  for (const auto& c : cases) {
    // A fresh registry for each case, so entries set for one cannot satisfy the next.
    RecordingUninstallRegistry registry;
    registry.set_entries(UninstallScope::MachineNative, c.native);
    registry.set_entries(UninstallScope::Machine32Bit, c.wow32);
    registry.set_entries(UninstallScope::CurrentUser, c.user);
    EXPECT_EQ(find_uninstall_command(registry, "ollama"), c.expected) << c.what;
  }
}

TEST(FindUninstallCommand, AnUnreadablePlaceIsPassedOver) {
  RecordingUninstallRegistry registry;
  registry.fail(UninstallScope::MachineNative);
  registry.set_entries(UninstallScope::CurrentUser, {entry("Ollama", "user.exe")});
  EXPECT_EQ(find_uninstall_command(registry, "ollama"), "user.exe");
  // The failed read is recorded too, and the 32-bit view, given no entries here, is still asked
  // before the user's place.
  EXPECT_EQ(registry.reads(), (std::vector<UninstallScope>{UninstallScope::MachineNative,
                                                           UninstallScope::Machine32Bit,
                                                           UninstallScope::CurrentUser}));
}

struct LogLine {
  std::string message;
  std::string kind;
  bool operator==(const LogLine&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of LogLine;
// otherwise a failed comparison prints raw bytes.
void PrintTo(const LogLine& line, std::ostream* os) {
  *os << line.kind << ": " << line.message;
}

const LogLine STOPPING{SERVER_STOPPING_TEXT, "info"};
const LogLine LAUNCHING{UNINSTALLER_STARTING_TEXT, "info"};
const LogLine NOT_FOUND{UNINSTALLER_NOT_FOUND_TEXT, "error"};
const LogLine DATA_REMOVED{SERVER_DATA_REMOVED_TEXT, "success"};

// GoogleTest builds a new fixture for every test, so the recordings, the clock and the log start
// afresh each time.
class ServerUninstall : public ::testing::Test {
 protected:
  void run(std::optional<std::filesystem::path> tool) {
    ServerUninstallContext context{processes, registry, clock, std::move(tool), data_dir, {}};
    // The views are copied into strings because the text behind them may be gone once the call
    // returns.
    context.log = [this](std::string_view message, std::string_view kind) {
      log.push_back({std::string(message), std::string(kind)});
    };
    uninstall_server(context);
  }

  TempDir dir;
  // Must be declared after dir, from which it is initialised. This is only a path: a test that
  // wants the folder to exist writes a file under it.
  std::filesystem::path data_dir = dir / ".ollama";
  RecordingProcessRunner processes;
  RecordingUninstallRegistry registry;
  FakeClock clock;
  std::vector<LogLine> log;
};

TEST_F(ServerUninstall, StopsTheServerStartsItsUninstallerAndDeletesItsData) {
  // The file lies several folders deep, so the removal has to be recursive to pass.
  write_text(data_dir / "models" / "blobs" / "sha256-1", "poids");
  registry.set_entries(UninstallScope::CurrentUser,
                       {entry("Ollama version 0.5.7",
                              R"("C:\Users\Hélène\AppData\Local\Programs\Ollama\unins000.exe")")});
  // taskkill says 128 when no such process runs: the next one is still stopped.
  ScriptedProcess not_running;
  not_running.exit_code = 128;
  // The 2 matches the two taskkill runs checked below, both ending with 128.
  processes.script("taskkill", not_running, 2);
  processes.script(R"(C:\Users\Hélène\AppData\Local\Programs\Ollama\unins000.exe)", {});
  const double start_s = clock.now_s();

  run(std::filesystem::path("C:/ollama.exe"));

  // Comparing the whole log checks the order of the steps, and also that exit code 128 adds no
  // line of its own.
  EXPECT_EQ(log, (std::vector<LogLine>{STOPPING, LAUNCHING, DATA_REMOVED}));
  const auto started = processes.started();
  // An assertion that stops the test, since the indexes below would run past the end of a shorter
  // list.
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].request.argv, (Args{"taskkill", "/IM", "ollama.exe", "/F"}));
  EXPECT_EQ(started[1].request.argv, (Args{"taskkill", "/IM", "ollama app.exe", "/F"}));
  for (int i : {0, 1}) {
    EXPECT_TRUE(started[i].request.hidden);
    EXPECT_EQ(started[i].request.timeout_s, SERVER_TASKKILL_TIMEOUT_S);
    EXPECT_FALSE(started[i].detached);
  }
  // The quotes of the registry's command are gone: the process gets the split arguments, not the
  // raw line.
  EXPECT_EQ(started[2].request.argv,
            (Args{R"(C:\Users\Hélène\AppData\Local\Programs\Ollama\unins000.exe)"}));
  EXPECT_TRUE(started[2].detached);
  EXPECT_FALSE(started[2].request.hidden) << "the uninstaller shows its confirmation window";
  // The wait passes on the fake clock, so the test does not really sleep. The taskkill runs must
  // add nothing to it.
  EXPECT_DOUBLE_EQ(clock.now_s() - start_s, SERVER_UNINSTALLER_WAIT_S);
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST_F(ServerUninstall, EachStepStandsAlone) {
  // No tool: nothing to stop. No taskkill either way; an uninstaller that cannot start.
  registry.set_entries(UninstallScope::MachineNative, {entry("Ollama", R"("C:\gone\unins.exe")")});
  ScriptedProcess refused;
  refused.start_failure = ProcessErrorKind::CannotStart;
  processes.script(R"(C:\gone\unins.exe)", refused);
  const double start_s = clock.now_s();

  run(std::nullopt);

  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], LAUNCHING);
  EXPECT_EQ(log[1].kind, "error");
  // A search from position 0 backwards can only match at the start, so this is a prefix test. The
  // text built with an empty reason is the prefix, and the reason that follows it is left
  // unchecked.
  EXPECT_EQ(log[1].message.rfind(uninstaller_failed_text(""), 0), 0u) << log[1].message;
  EXPECT_EQ(clock.now_s(), start_s) << "no wait for an uninstaller that did not start";
}

TEST_F(ServerUninstall, WithoutTaskkillOrUninstallerTheDataFolderStillGoes) {
  write_text(data_dir / "id_ed25519", "clé");
  run(std::filesystem::path("C:/ollama.exe"));  // taskkill missing: NotFound
  // The failed taskkill adds no line, and neither it nor the empty registry keeps the data folder
  // from being removed.
  EXPECT_EQ(log, (std::vector<LogLine>{STOPPING, NOT_FOUND, DATA_REMOVED}));
  // A start that fails is recorded as well, hence one and not zero.
  EXPECT_EQ(processes.started().size(), 1u) << "the first failed taskkill ends that step";
  EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST_F(ServerUninstall, NoDataFolderLogsNothingForIt) {
  registry.set_entries(UninstallScope::MachineNative, {entry("Ollama", "MsiExec.exe /X{1}")});
  processes.script("MsiExec.exe", {});
  run(std::nullopt);
  EXPECT_EQ(log, (std::vector<LogLine>{LAUNCHING}));
  // Unquoted, the command is cut at its space, and the process is scripted under the program's
  // name alone. If nothing was started, at() throws and the test fails instead of reading past the
  // end.
  EXPECT_EQ(processes.started().at(0).request.argv, (Args{"MsiExec.exe", "/X{1}"}));
}

}  // namespace server_uninstall_cases
}  // namespace
}  // namespace quorix::assistant
