#pragma once
// Installing the speech engine from the latest release of its project, and downloading,
// deleting and listing its voices.
//
// Downloaded code is never run unchecked: the engine's archive must match a SHA-256 digest,
// the one the release publishes for the asset or, failing that, the one of a table of pinned
// assets (with their sizes); without either the installation is refused before anything is
// downloaded. The engine's last release with programs predates the digests that release
// listings now carry (its assets say `"digest": null`), so the table pins its two archives.
//
// Threads: piper_install() and piper_download_voice() answer at once and do the work on
// threads of their own (owned here, joined by the destructor, which also cancels transfers).
// The callbacks are called on those threads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "speech/speech_texts.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix::speech {

// The latest-release query of the engine's project; its host is a setting.
inline constexpr std::string_view PIPER_RELEASE_API_DEFAULT_HOST = "https://api.github.com";
inline constexpr std::string_view PIPER_LATEST_RELEASE_PATH =
    "/repos/rhasspy/piper/releases/latest";
inline constexpr double PIPER_RELEASE_QUERY_TIMEOUT_S = 20.0;
// Room for the engine with its libraries and phoneme data, and no more.
inline constexpr std::uint64_t PIPER_MAX_UNPACKED_BYTES = 1ull << 30;

enum class PiperAssetPlatform {
  Windows,  // name holds "windows", ends ".zip", holds "amd64", "x64" or "x86_64"
  Linux,    // name holds "linux", ends ".tar.gz", holds "x86_64" or "amd64"
};
// The platform of the system the program runs on.
PiperAssetPlatform native_piper_asset_platform();

// A release asset pinned by its exact name: its SHA-256 digest and, when known, its size.
struct KnownPiperDigest {
  std::string asset_name;
  std::string sha256_hex;
  std::optional<std::uint64_t> size_bytes;
};

// The archives of the engine's release 2023.11.14-2, the last one with programs.
const std::vector<KnownPiperDigest>& pinned_piper_assets();

// What a downloaded archive must be.
struct ExpectedPiperArchive {
  std::string sha256_hex;  // lower case
  std::optional<std::uint64_t> size_bytes;
  bool operator==(const ExpectedPiperArchive&) const = default;
};

struct PiperAsset {
  std::string name;
  std::string url;
  std::optional<std::string> sha256_hex;  // from the release's "digest" field ("sha256:…")
};

// The first asset of the release answer that fits the platform, or nothing.
std::optional<PiperAsset> choose_piper_asset(const Json& release, PiperAssetPlatform platform);
// What to check the asset against: its own digest, else the table's entry of its name (digest
// and size); nothing when neither is there.
std::optional<ExpectedPiperArchive> expected_piper_digest(
    const PiperAsset& asset, const std::vector<KnownPiperDigest>& known);

struct PiperInstallerConfig {
  std::filesystem::path base_dir;  // BASE_DIR
  std::string release_api_host = std::string(PIPER_RELEASE_API_DEFAULT_HOST);
  std::string voices_host = "https://huggingface.co";
  PiperAssetPlatform platform = native_piper_asset_platform();
  std::vector<KnownPiperDigest> known_digests = pinned_piper_assets();
  std::uint64_t max_unpacked_bytes = PIPER_MAX_UNPACKED_BYTES;
};

struct PiperInstallerCallbacks {
  // An activity-log line and its kind ("success", "error").
  std::function<void(const std::string& line, std::string_view kind)> log;
  // A page function with its arguments: piperInstallProgress(text), piperInstallDone(flag),
  // piperVoiceProgress(voice_id, text), piperVoiceDone(voice_id, flag).
  std::function<void(std::string_view function, const std::vector<Json>& args)> push;
  // After a voice's files were deleted: the controller clears the voice setting (and saves)
  // when it is that voice.
  std::function<void(const std::string& voice_id)> voice_deleted;
};

class PiperInstaller {
 public:
  PiperInstaller(PiperInstallerConfig config, HttpClient& http, Clock& clock,
                 PiperInstallerCallbacks callbacks);
  // Cancels the transfers in progress and joins the installation threads.
  ~PiperInstaller();
  PiperInstaller(const PiperInstaller&) = delete;
  PiperInstaller& operator=(const PiperInstaller&) = delete;

  // Bridge methods.
  Json piper_get_status() const;
  Json piper_install();
  Json piper_download_voice(const Json& voice_id);
  Json piper_delete_voice(const Json& voice_id);

  // The work of the two threads, on the caller's thread. True on success.
  bool _piper_install_thread();
  bool _piper_download_voice_thread(const std::string& voice_id);

  // Waits until every installation thread started so far has ended (tests).
  void join_workers_for_tests() { workers_.join_finished_for_tests(); }

 private:
  void install_steps(std::filesystem::path& temp_archive, std::filesystem::path& temp_dir);
  void download_voice_files(const std::string& voice_id, const std::string& url_base);
  void push(std::string_view function, const std::vector<Json>& args) const;
  void log(const std::string& line, std::string_view kind) const;
  std::filesystem::path engine_path() const;

  const PiperInstallerConfig config_;
  HttpClient& http_;
  Clock& clock_;
  const PiperInstallerCallbacks callbacks_;

  std::mutex busy_mutex_;
  bool installing_ = false;            // under busy_mutex_
  std::set<std::string> downloading_;  // under busy_mutex_
  ThreadGroup workers_;
};

}  // namespace quorix::speech
