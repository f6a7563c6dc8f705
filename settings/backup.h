#pragma once
// Keeping the configuration safe and portable: the daily automatic backup into "backups", the
// export of the configuration files (with or without the profiles) into one ZIP archive, and
// the import of such an archive over the files on disk.
//
// The files are copied byte for byte; the import only checks that each one is UTF-8 JSON of
// the kind its reader takes (a list for commands.json, an object for the settings).
// An imported archive is hostile: only the fixed configuration names and plain file names under
// "profiles/" are ever written, each entry, the whole and the number of profiles are capped,
// and the archive is read and checked whole before anything is written. The files are then
// written into a staging folder and moved in together (settings/staged_files.h): an import that
// fails on the way leaves every file as it was.
//
// Thread safety: a ConfigBackup keeps no mutable state; its operations may run on any thread.
// Work on the files goes through the `serialise` hook, so the controller can run it under the
// lock that guards its own saves.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"
#include "settings/settings_texts.h"
#include "support/clock.h"
#include "support/file_sync.h"
#include "support/json.h"

namespace quorix::settings {

inline constexpr const char* BACKUPS_DIR_NAME = "backups";
inline constexpr int BACKUP_KEEP_COUNT = 10;
inline constexpr const char* BACKUP_ARCHIVE_PREFIX = "auto_backup_";
inline constexpr const char* BACKUP_MARKER_PREFIX = ".last_";

// Archive name and file name (the same for every configuration file), in archive order.
inline constexpr std::array<const char*, 4> _EXPORTABLE_CONFIG_FILES = {
    "commands.json", "ai_config.json", "audio_config.json", "overlay_config.json"};

// Bounds on what an imported archive may make the program read into memory and write to disk.
struct ImportLimits {
  // One entry, as actually decompressed: no more than the program reads back from a data file.
  std::uint64_t max_entry_bytes = 16ull << 20;
  std::uint64_t max_total_bytes = 256ull << 20;  // every entry kept, together
  std::uint64_t max_entries = 10000;             // entries listed by the archive
  // Profiles an archive may bring: far above real use (a few dozen), low enough that the list
  // stays quick to show.
  std::size_t max_profiles = 1000;
};

// A failure of export or import; what() is the French text shown to the user.
class ConfigArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportOutcome {
  std::vector<std::string> imported;  // archive names of the configuration files written
  int imported_profiles = 0;
};

class ConfigBackup {
 public:
  using LogFn = std::function<void(std::string_view msg, std::string_view kind)>;
  // The controller's active profile id (nothing: none), read inside the serialised work.
  using ActiveProfileFn = std::function<std::optional<std::string>()>;
  // Runs `work` at once, on the calling thread, under whatever lock the caller wants, and lets
  // its exceptions through.
  using SerialiseFn = std::function<void(const std::function<void()>& work)>;
  // Local calendar time of a wall-clock time in seconds.
  using LocalTimeFn = std::function<std::tm(double epoch_s)>;

  struct Hooks {
    LogFn log;                       // may be empty
    ActiveProfileFn active_profile;  // empty: no active profile
    SerialiseFn serialise;           // empty: the work runs unguarded
    LocalTimeFn local_time;          // empty: the system's local time zone
    FileSync* sync = nullptr;        // flushes the files written; null: none
    // Runs once n imported files are in place, before the others (tests crash there).
    std::function<void(std::size_t n)> after_each_imported_file;
  };

  ConfigBackup(std::filesystem::path base_dir, Clock& clock);
  ConfigBackup(std::filesystem::path base_dir, Clock& clock, Hooks hooks, ImportLimits limits = {});

  std::filesystem::path backups_dir() const;
  // "auto_backup_YYYYmmdd_HHMMSS.zip" and ".last_YYYYmmdd" for the clock's current time.
  std::string backup_archive_name() const;
  std::string backup_marker_name() const;
  // "quorix_config[_profils]_YYYYmmdd_HHMMSS.zip".
  std::string proposed_export_name(bool all_profiles) const;

  // The daily backup; never throws, logs nothing. Start it on a background thread. With
  // `even_if_done_today` (a file was set aside at this start) it runs whatever the marker says,
  // so that a backup of the day holds the set-aside file.
  void _auto_backup_config(bool even_if_done_today = false) noexcept;

  // Writes the configuration archive to `path` (through a temporary file beside it, so a
  // failure leaves any earlier file there intact). With `include_set_aside`, the set-aside
  // copies of the files ("commands.json.illisible-...", "profiles/p1.json.illisible-...") up to
  // MAX_DATA_FILE_BYTES each go in too, under their own names (an import ignores them).
  // Throws ConfigArchiveError.
  void write_config_archive(const std::filesystem::path& path, bool include_profiles,
                            bool include_set_aside = false) const;

  // The bridge methods: dialogs over `window`, then the work below. No window yet, or a dialog
  // that cannot be shown, throws with the reason; the caller answers it.
  Json export_config(WebViewWindow* window, bool all_profiles) const;
  Json import_config(WebViewWindow* window) const;

  // Export after the dialog: `chosen` gets ".zip" unless it ends so (any letter case). Gives
  // the bridge result; only the success is logged, a failure is the result's text.
  // `shown` names the written file for the player (the log line and the result's `shownPath`);
  // empty: its path.
  Json export_to(const std::string& chosen, bool all_profiles,
                 const std::function<std::string(const std::string&)>& shown = {}) const;
  // Import after the dialog: reads, checks and writes, gives the bridge result (only the
  // success is logged, a failure is the result's text). `shown`
  // names the archive in the log line ("": its path).
  Json import_from(const std::filesystem::path& archive_path, const std::string& shown = "") const;

  // The import's work without the result mapping and the success line. Throws
  // ConfigArchiveError (French) for a failure, every file then as it was; an archive with
  // nothing usable gives an empty outcome.
  ImportOutcome import_archive(const std::filesystem::path& archive_path) const;

 private:
  void log(std::string_view msg, std::string_view kind) const;
  // A dialog that could not be shown: never taken for a cancel.
  [[noreturn]] static void dialog_failure(const std::string& reason);
  void serialised(const std::function<void()>& work) const;
  std::tm local_now() const;
  // The active profile's file holding the imported working list, or nothing (logged) when it
  // cannot be made.
  std::optional<std::string> active_profile_copy(const std::string& profile_id,
                                                 const std::string& commands_bytes) const;

  std::filesystem::path base_dir_;
  Clock& clock_;
  Hooks hooks_;
  ImportLimits limits_;
};

// The archive entry name of a profile file, or nothing when the name under "profiles/" is not
// a plain, non-empty file name ending in ".json" (a folder, a nested path, a backslash, a
// control character, a drive or stream colon, invalid UTF-8).
std::optional<std::string> profile_file_name_of_entry(std::string_view entry_name);

}  // namespace quorix::settings
