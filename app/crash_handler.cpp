/*
 * Records a fatal failure in a log and tells the player, by two routes that share the same text
 * builders. A failure caught by the caller goes through report_fatal_failure, which returns; an
 * uncaught one reaches on_terminate, which draws a kind and a message from the current exception
 * and passes them to report_crash_and_exit, which ends the process. That second route depends on
 * the folder, notifier and thread id stored by _install_crash_handler.
 */
#include "app/crash_handler.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "support/local_time.h"
#include "support/path_text.h"

namespace quorix {

std::string crash_entry_text(double epoch_s, std::string_view details) {
  std::tm tm = local_time(epoch_s);
  char stamp[32] = {};
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so it is
  // emptied before being read as a string.
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm) == 0) stamp[0] = '\0';
  std::string entry = "\n" + std::string(60, '=') + "\n" + stamp + "\n";
  entry += details;
  // back() is valid even for empty details, because the entry already ends with the line break
  // after the date; in that case none is added.
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

std::string crash_details(std::string_view kind, std::string_view message, std::string_view where) {
  std::string details = "Type : " + std::string(kind) + "\n";
  details += "Message : " + std::string(message) + "\n";
  details += "Lieu : " + std::string(where) + "\n";
  return details;
}

bool append_crash_entry(const std::filesystem::path& crash_log, const Clock& clock,
                        std::string_view kind, std::string_view message, std::string_view where) {
  try {
    std::ofstream out(crash_log, std::ios::binary | std::ios::app);
    if (!out) return false;
    out << crash_entry_text(clock.now_s(), crash_details(kind, message, where));
    // Flushed before the state is read: a full disk may show only when the buffer is written out,
    // and the destructor could not report it.
    out.flush();
    return out.good();
  } catch (...) {
    return false;
  }
}

std::string crash_box_text(const std::filesystem::path& crash_log, std::string_view kind,
                           std::string_view message) {
  return "L'application a rencontré une erreur et va se fermer.\n\nDétails enregistrés dans :\n" +
         path_to_utf8(crash_log) + "\n\n" + std::string(kind) + " : " + std::string(message);
}

namespace {

// std::terminate takes a plain function, so what it needs lives here, set once at start-up.
struct CrashSettings {
  std::mutex mutex;
  std::filesystem::path crash_log;
  CrashNotifier notify;
  std::thread::id main_thread;
};

// "std::runtime_error" rather than the compiler's "St13runtime_error".
std::string readable_type_name(const char* mangled) {
  int status = 0;
  // The returned buffer comes from malloc and belongs to the caller, hence the copy into a string
  // and the free below. On failure it is null, the mangled name is used and freeing null does
  // nothing.
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : mangled;
  std::free(readable);
  return name;
}

}  // namespace

std::string failure_kind(const std::exception& failure) {
  // typeid on a reference to a polymorphic type gives the dynamic type, so a runtime_error caught
  // as std::exception keeps its own name.
  return readable_type_name(typeid(failure).name());
}

void report_fatal_failure(
    const std::filesystem::path& base_dir, const Clock& clock, const std::exception& failure,
    const std::function<void(const std::string& title, const std::string& text)>& notify) {
  try {
    const std::filesystem::path crash_log = base_dir / CRASH_LOG_FILE;
    const std::string kind = failure_kind(failure);
    // The result is ignored on purpose: the player is told even when the log cannot be written.
    append_crash_entry(crash_log, clock, kind, failure.what(), "thread principal (démarrage)");
    const std::string text = crash_box_text(crash_log, kind, failure.what());
    std::cerr << CRASH_BOX_TITLE << "\n" << text << std::endl;
    if (notify) notify(std::string(CRASH_BOX_TITLE), text);
  } catch (...) {
    // Best effort: the program ends all the same.
  }
}

namespace {

CrashSettings& crash_settings() {
  static CrashSettings settings;
  return settings;
}

[[noreturn]] void on_terminate() noexcept {
  std::string kind = "std::terminate";
  std::string message = "arrêt sans exception en cours";
  try {
    // Null when std::terminate was called with no exception being handled; the two default texts
    // then stand.
    if (std::exception_ptr failure = std::current_exception()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        kind = failure_kind(e);
        message = e.what();
      } catch (...) {
        kind = "exception inconnue";
        message = "valeur lancée d'un type qui n'est pas une exception";
      }
    }
  } catch (...) {
    // The report goes on with what is known.
  }
  report_crash_and_exit(kind, message);
}

}  // namespace

void report_crash_and_exit(std::string_view kind, std::string_view message) noexcept {
  static std::atomic<bool> entered{false};
  // exchange returns the previous value: the first caller sees false and goes on, later ones see
  // true and stay in the loop, as this function may not return.
  if (entered.exchange(true)) {
    // Another thread is writing its report and will end the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::filesystem::path crash_log;
  CrashNotifier notify;
  std::string where;
  try {
    auto& settings = crash_settings();
    std::lock_guard lock(settings.mutex);
    crash_log = settings.crash_log;
    notify = settings.notify;
    // A thread id can only be turned into text through a stream.
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    where = (std::this_thread::get_id() == settings.main_thread ? "thread principal ("
                                                                : "thread secondaire (") +
            thread.str() + ")";
    SystemClock clock;
    // An empty path means that no handler was installed, so there is no folder to write in.
    if (!crash_log.empty()) append_crash_entry(crash_log, clock, kind, message, where);
    std::string text = crash_box_text(crash_log, kind, message);
    if (notify) {
      notify(std::string(CRASH_BOX_TITLE), text);
    } else {
      std::cerr << CRASH_BOX_TITLE << "\n" << text << std::endl;
    }
  } catch (...) {
    // The report is best effort; the end of the program is not.
  }
  // Ends the process without running static destructors or atexit handlers, which other threads
  // still running could collide with.
  std::_Exit(CRASH_EXIT_STATUS);
}

void _install_crash_handler(const std::filesystem::path& base_dir, CrashNotifier notify) {
  auto& settings = crash_settings();
  {
    std::lock_guard lock(settings.mutex);
    settings.crash_log = base_dir / CRASH_LOG_FILE;
    settings.notify = std::move(notify);
    // The calling thread is recorded as the main one, so the install must be made from it for the
    // log to name threads correctly.
    settings.main_thread = std::this_thread::get_id();
  }
  // Set last, so the handler cannot run before its settings are filled in.
  std::set_terminate(on_terminate);
}

}  // namespace quorix
