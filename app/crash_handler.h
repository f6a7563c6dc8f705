#pragma once
// The last resort for a failure that nothing caught, on any thread: an entry appended to
// crash_log.txt, the message for the player, then the end of the program.
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace quorix {

inline constexpr std::string_view CRASH_LOG_FILE = "crash_log.txt";
inline constexpr std::string_view CRASH_BOX_TITLE = "QUORIX — Erreur";
// The exit status after a crash: EX_SOFTWARE of the BSD conventions, "internal software error",
// distinct from 0 (normal end) and 1 (components missing at start-up).
inline constexpr int CRASH_EXIT_STATUS = 70;

// The text of one entry: a line break, 60 "=", the local date and time ("%Y-%m-%d %H:%M:%S")
// of `epoch_s`, then `details`, which is given a final line break when it lacks one.
std::string crash_entry_text(double epoch_s, std::string_view details);

// The details of a failure: its kind and message, and the thread it happened on.
std::string crash_details(std::string_view kind, std::string_view message, std::string_view where);

// Appends an entry (never truncates). False when the file cannot be written.
bool append_crash_entry(const std::filesystem::path& crash_log, const Clock& clock,
                        std::string_view kind, std::string_view message, std::string_view where);

// What the player is told: the message-box text on Windows, standard error elsewhere.
std::string crash_box_text(const std::filesystem::path& crash_log, std::string_view kind,
                           std::string_view message);

// The kind of a failure as its type is written in the code ("std::runtime_error").
std::string failure_kind(const std::exception& failure);

// A failure caught on the main thread that ends the program (the controller could not be
// built, say): the same entry and the same words for the player as a crash, through `notify`
// when given, and always on standard error. Never throws.
void report_fatal_failure(
    const std::filesystem::path& base_dir, const Clock& clock, const std::exception& failure,
    const std::function<void(const std::string& title, const std::string& text)>& notify = {});

// Shows the box text (a native message box where there is one); must not throw.
using CrashNotifier = std::function<void(const std::string& title, const std::string& text)>;

// Makes std::terminate (an uncaught exception on the main thread or any std::thread, or a
// noexcept violation) write the entry to base_dir/crash_log.txt, tell the player (through
// `notify`, else on standard error), and end the process with CRASH_EXIT_STATUS. A second
// thread failing meanwhile waits for the first one's report to end the process. Call once, at
// start-up, before other threads exist; a later call replaces the folder and the notifier.
void _install_crash_handler(const std::filesystem::path& base_dir, CrashNotifier notify = {});

// The crash itself, for a failure that is not a C++ exception (a structured exception of the
// system): the entry, the player told, the end with CRASH_EXIT_STATUS, as for an uncaught
// exception; a second failing thread waits for the first one's report. Uses what
// _install_crash_handler set (no entry before it).
[[noreturn]] void report_crash_and_exit(std::string_view kind, std::string_view message) noexcept;

}  // namespace quorix
