/*
 * Checks the crash report at two levels. The entry and box texts are compared exactly by calling
 * their functions in this process, with a fake clock where an entry is appended; the handler
 * itself is tested through a helper program, since a handled crash ends the process it happens in.
 * Each helper run leaves an exit status, a report in its temporary folder and a text on stderr,
 * which the tests then read.
 */
#include "app/crash_handler.h"

#include <gtest/gtest.h>

#include "native_backends.h"
#include "support/local_time.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

const std::string RULE(60, '=');

// The local time of an instant, as the entry writes it.
std::string stamp(double epoch_s) {
  // Local time is computed here too, so the expected text holds in whatever time zone the test
  // runs.
  std::tm tm = local_time(epoch_s);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

TEST(CrashHandler, EntryFormatAndAppend) {
  TempDir dir;
  auto log = dir / "crash_log.txt";
  // No final line break, so the expected text shows that an entry's leading one ends this line;
  // between two entries the same break gives an empty line.
  write_text(log, "ancien contenu");
  FakeClock clock(1'700'000'000.0);
  ASSERT_TRUE(append_crash_entry(log, clock, "St13runtime_error", "boum", "thread principal"));
  clock.advance_s(3661.0);
  ASSERT_TRUE(append_crash_entry(log, clock, "K", "deux", "ailleurs"));
  EXPECT_EQ(read_text(log), "ancien contenu\n" + RULE + "\n" + stamp(1'700'000'000.0) +
                                "\nType : St13runtime_error\nMessage : boum\nLieu : thread "
                                "principal\n\n" +
                                RULE + "\n" + stamp(1'700'003'661.0) +
                                "\nType : K\nMessage : deux\nLieu : ailleurs\n");
  // A missing parent folder is not created: the append reports false.
  EXPECT_FALSE(append_crash_entry(dir / "no" / "such" / "crash_log.txt", clock, "K", "m", "w"));
}

TEST(CrashHandler, EntryTextEndsWithALineBreak) {
  EXPECT_EQ(crash_entry_text(0.0, "sans fin"), "\n" + RULE + "\n" + stamp(0.0) + "\nsans fin\n");
  EXPECT_EQ(crash_entry_text(0.0, "fin\n"), "\n" + RULE + "\n" + stamp(0.0) + "\nfin\n");
}

TEST(CrashHandler, BoxText) {
  EXPECT_EQ(crash_box_text("/d/crash_log.txt", "ValueError", "mauvais"),
            "L'application a rencontré une erreur et va se fermer.\n\nDétails enregistrés dans "
            ":\n/d/crash_log.txt\n\nValueError : mauvais");
}

ProcessResult run_helper(const std::filesystem::path& dir, const std::string& how) {
  test::NativeProcessRunner runner;
  ProcessRequest request;
  request.argv = {QUORIX_CRASH_HELPER, path_to_utf8(dir), how};
  // stderr is captured because the error box's text is looked for there.
  request.stderr_mode = ProcessOutput::Capture;
  request.timeout_s = 60.0;
  return runner.run(request);
}

TEST(CrashHandler, UncaughtFailuresEndTheProgramWithAnEntry) {
  const struct {
    std::string how;
    std::string kind_part;
    std::string message;
    std::string where;
  } cases[] = {
      {"thread", "Type : std::runtime_error", "échec du fil « test »", "thread secondaire"},
      {"main", "Type : std::logic_error", "échec principal", "thread principal"},
      {"noexception", "std::terminate", "arrêt sans exception en cours", "thread principal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    auto result = run_helper(dir.path(), c.how);
    EXPECT_EQ(result.exit_code, CRASH_EXIT_STATUS);
    std::string log = read_text(dir / "crash_log.txt");
    // rfind with position 0 only tests for a prefix: in a new file the entry still starts with its
    // line break.
    EXPECT_EQ(log.rfind("\n" + RULE + "\n", 0), 0u) << log;
    EXPECT_NE(log.find("Type : "), std::string::npos);
    EXPECT_NE(log.find(c.kind_part), std::string::npos) << log;
    EXPECT_NE(log.find("Message : " + c.message + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Lieu : " + c.where), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
    // A Windows program's text streams end their lines with CR LF.
    std::string shown = result.stderr_text;
    // Removes just the CR of each pair, so the searches below work on a text whose lines end with
    // LF.
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_NE(shown.find("QUORIX — Erreur\nL'application a rencontré une erreur"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(path_to_utf8(dir / "crash_log.txt")), std::string::npos);
    EXPECT_NE(shown.find(" : " + c.message), std::string::npos);
  }
}

TEST(CrashHandler, TwoCrashesLeaveTwoEntries) {
  TempDir dir;
  run_helper(dir.path(), "thread");
  run_helper(dir.path(), "main");
  std::string log = read_text(dir / "crash_log.txt");
  std::size_t entries = 0;
  // Restarting at at + 1 steps past the entry just counted.
  for (std::size_t at = log.find("\n" + RULE + "\n"); at != std::string::npos;
       at = log.find("\n" + RULE + "\n", at + 1))
    ++entries;
  EXPECT_EQ(entries, 2u);
  EXPECT_LT(log.find("échec du fil"), log.find("échec principal"));
}

}  // namespace
}  // namespace quorix::test
