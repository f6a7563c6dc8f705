/*
 * Installs the speech engine from a release listing and downloads, lists and deletes its voices,
 * all under one base folder. A request to install or download is checked, marked as busy under
 * busy_mutex_ and handed to a worker thread, which reports through the push and log callbacks; the
 * mark is cleared once the work has returned. An installation runs from listing to asset to
 * expected digest, then downloads, verifies, unpacks and renames into place, and a failing step
 * throws so that the later ones do not run. The status query and deletion work on the caller's
 * thread.
 */
#include "speech/piper_install.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "assistant/ai_config.h"
#include "maintenance/archive_extract.h"
#include "maintenance/download.h"
#include "maintenance/sha256.h"
#include "speech/piper_command.h"
#include "speech/speech_texts.h"
#include "support/environment.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/unique_temp.h"

namespace quorix::speech {

// Every host other than Windows counts as Linux, so callers have no "unsupported" case to handle.
PiperAssetPlatform native_piper_asset_platform() {
  return host_system() == HostSystem::Windows ? PiperAssetPlatform::Windows
                                              : PiperAssetPlatform::Linux;
}

namespace fs = std::filesystem;

namespace {

// Its text ends up in the activity log: the thread methods catch std::exception and put what()
// into the failure line.
class InstallFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The size test must come first: with a longer end the subtraction would wrap around and substr
// would throw.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Expects a name already in lower case. "piper_linux_x86_64.tar.gz" fits Linux, while
// "piper_linux_aarch64.tar.gz" fits neither platform.
bool asset_fits(std::string_view name, PiperAssetPlatform platform) {
  if (platform == PiperAssetPlatform::Windows) {
    return contains(name, "windows") && ends_with(name, ".zip") &&
           (contains(name, "amd64") || contains(name, "x64") || contains(name, "x86_64"));
  }
  return contains(name, "linux") && ends_with(name, ".tar.gz") &&
         (contains(name, "x86_64") || contains(name, "amd64"));
}

// Upper-case digits are refused, so callers lower the text first. 64 hex digits are the 32 bytes
// of a SHA-256 digest.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Reads foreign JSON without throwing on its shape: a non-object, a missing key or a value of
// another type gives empty text. A `"digest": null` therefore reads as no digest.
std::string text_field(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string no_asset_text(PiperAssetPlatform platform) {
  return piper_no_asset_text(platform == PiperAssetPlatform::Windows ? "Windows" : "Linux");
}

// The first folder, top-down and in name order, that directly holds the engine as a plain
// file. Links to folders are not followed.
std::optional<fs::path> find_engine_folder(const fs::path& folder) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link named like the engine is not accepted.
  if (fs::is_regular_file(fs::symlink_status(folder / piper_exe_name(), ec))) return folder;
  std::vector<fs::path> children;
  // A folder that cannot be listed ends the loop instead of throwing, and the children found so
  // far are still searched.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) children.push_back(it->path());
  }
  // Directory iteration has no defined order; sorting makes the choice repeatable when several
  // folders hold the engine.
  std::sort(children.begin(), children.end());
  for (const fs::path& child : children) {
    if (auto found = find_engine_folder(child)) return found;
  }
  return std::nullopt;
}

// Takes a file or a whole folder tree. Errors are dropped so that cleanup cannot replace the
// failure being reported.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A value that is not a string is looked up as empty text. Callers use the trimmed id for file
// names and busy marks only after the lookup has found a voice.
const assistant::PiperVoice* voice_of(const Json& voice_id, std::string& trimmed) {
  trimmed = voice_id.is_string() ? trim(voice_id.get<std::string>()) : std::string();
  return assistant::find_piper_voice(trimmed);
}

Json refusal(std::string_view error) {
  return Json{{"ok", false}, {"error", std::string(error)}};
}

}  // namespace

std::optional<PiperAsset> choose_piper_asset(const Json& release, PiperAssetPlatform platform) {
  if (!release.is_object()) return std::nullopt;
  auto assets = release.find("assets");
  if (assets == release.end() || !assets->is_array()) return std::nullopt;
  for (const Json& asset : *assets) {
    const std::string name = to_lower(text_field(asset, "name"));
    if (!asset_fits(name, platform)) continue;
    PiperAsset chosen;
    // The original spelling is kept, because expected_piper_digest compares it exactly with the
    // table's names; the lowered copy serves only the platform match.
    chosen.name = text_field(asset, "name");
    chosen.url = text_field(asset, "browser_download_url");
    const std::string digest = to_lower(trim(text_field(asset, "digest")));
    // "sha256:" is 7 characters long, so substr(7) is the bare digest. Another algorithm or a
    // malformed value leaves the field unset, and the table of known digests decides.
    if (digest.rfind("sha256:", 0) == 0 && is_hex_digest(digest.substr(7))) {
      chosen.sha256_hex = digest.substr(7);
    }
    return chosen;
  }
  return std::nullopt;
}

// Digest and size describe the same archive bytes, so they have to be changed together.
const std::vector<KnownPiperDigest>& pinned_piper_assets() {
  static const std::vector<KnownPiperDigest> pinned = {
      {"piper_linux_x86_64.tar.gz",
       "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992", 26460462},
      {"piper_windows_amd64.zip",
       "f3c58906402b24f3a96d92145f58acba6d86c9b5db896d207f78dc80811efcea", 22477236},
  };
  return pinned;
}

std::optional<ExpectedPiperArchive> expected_piper_digest(
    const PiperAsset& asset, const std::vector<KnownPiperDigest>& known) {
  // With the listing's own digest no size is given, and install_steps then skips its size check.
  if (asset.sha256_hex) return ExpectedPiperArchive{*asset.sha256_hex, std::nullopt};
  for (const KnownPiperDigest& entry : known) {
    const std::string hex = to_lower(entry.sha256_hex);
    // An entry with a malformed digest is passed over, and the search goes on to later entries.
    if (entry.asset_name == asset.name && is_hex_digest(hex))
      return ExpectedPiperArchive{hex, entry.size_bytes};
  }
  return std::nullopt;
}

PiperInstaller::PiperInstaller(PiperInstallerConfig config, HttpClient& http, Clock& clock,
                               PiperInstallerCallbacks callbacks)
    : config_(std::move(config)), http_(http), clock_(clock), callbacks_(std::move(callbacks)) {
  workers_.set_failure_handler([this](const std::string& error) { log(error, "error"); });
}

// Joining here keeps the members alive for the workers, whose lambdas hold `this` and lock
// busy_mutex_. The HTTP client and the clock are references and must outlive this object.
PiperInstaller::~PiperInstaller() {
  workers_.stop_and_join();
}

// An exception let out of here would be caught as a failed installation, even from the last push,
// when the engine is already in place.
void PiperInstaller::push(std::string_view function, const std::vector<Json>& args) const {
  if (!callbacks_.push) return;
  try {
    callbacks_.push(function, args);
  } catch (...) {
    // A page that cannot be reached loses the push, as when no window is open.
  }
}

// Called from catch blocks, where a second exception would skip the removal of temporary files.
void PiperInstaller::log(const std::string& line, std::string_view kind) const {
  if (!callbacks_.log) return;
  try {
    callbacks_.log(line, kind);
  } catch (...) {
  }
}

fs::path PiperInstaller::engine_path() const {
  return piper_exe_path(config_.base_dir);
}

// Reads the disk on each call. A voice counts as installed by its model file alone; a transfer
// still under its ".part" name does not count.
Json PiperInstaller::piper_get_status() const {
  std::error_code ec;
  const fs::path voices_dir = piper_voices_dir(config_.base_dir);
  Json voices = Json::array();
  for (const assistant::PiperVoice& voice : assistant::PIPER_VOICES) {
    voices.push_back({{"id", std::string(voice.id)},
                      {"label", std::string(voice.label)},
                      {"installed", fs::exists(piper_model_path(voices_dir, voice.id), ec)}});
  }
  return Json{{"engineInstalled", fs::is_regular_file(engine_path(), ec)}, {"voices", voices}};
}

Json PiperInstaller::piper_install() {
  {
    // Test and set share one locked section, so two simultaneous requests cannot both start. The
    // lock is released before the spawn, as the worker takes the same mutex.
    std::lock_guard lock(busy_mutex_);
    if (installing_) return refusal(PIPER_ERROR_INSTALL_RUNNING);
    installing_ = true;
  }
  // The mark is cleared after the temporary files are gone, which is later than the
  // piperInstallDone push.
  const bool started = workers_.spawn([this] {
    _piper_install_thread();
    std::lock_guard lock(busy_mutex_);
    installing_ = false;
  });
  if (!started) {
    std::lock_guard lock(busy_mutex_);
    installing_ = false;  // no thread: the next request must not be refused for it
    return refusal(PIPER_ERROR_NOT_STARTED);
  }
  // This only says that the thread has started; the outcome arrives as piperInstallDone.
  return Json{{"ok", true}};
}

bool PiperInstaller::_piper_install_thread() {
  // These are filled by reference in install_steps, so the cleanup knows what was created even
  // when a step throws halfway.
  fs::path temp_archive;
  fs::path temp_dir;
  bool ok = false;
  try {
    install_steps(temp_archive, temp_dir);
    ok = true;
  } catch (const std::exception& error) {
    log(piper_install_failed_text(error.what()), "error");
    push("piperInstallDone", {false});
  }
  // Runs after success and failure alike; an empty path means that its step was not reached. When
  // the unpacked folder itself was renamed into place, its old path no longer exists and the
  // removal does nothing.
  if (!temp_archive.empty()) remove_quietly(temp_archive);
  if (!temp_dir.empty()) remove_quietly(temp_dir);
  return ok;
}

// Throws at the first failing step. The engine already installed stays untouched until the new one
// has been downloaded, verified, unpacked and found.
void PiperInstaller::install_steps(fs::path& temp_archive, fs::path& temp_dir) {
  push("piperInstallProgress", {PIPER_LOOKING_FOR_RELEASE_TEXT});
  // Trailing slashes are cut because the release path begins with one.
  std::string host = config_.release_api_host;
  while (!host.empty() && host.back() == '/') host.pop_back();
  const HttpResponse answer =
      http_.get(host + std::string(PIPER_LATEST_RELEASE_PATH), {{"User-Agent", "Mozilla/5.0"}},
                PIPER_RELEASE_QUERY_TIMEOUT_S);
  if (answer.status < 200 || answer.status >= 300) {
    throw InstallFailure(piper_release_status_text(answer.status));
  }
  Json release;
  try {
    release = parse_json_text(answer.body);
  } catch (const std::exception&) {
    throw InstallFailure(PIPER_RELEASE_UNREADABLE_TEXT);
  }
  const std::optional<PiperAsset> asset = choose_piper_asset(release, config_.platform);
  if (!asset || asset->url.empty()) throw InstallFailure(no_asset_text(config_.platform));
  // Checked before the download: without a digest nothing is fetched at all.
  const std::optional<ExpectedPiperArchive> expected =
      expected_piper_digest(*asset, config_.known_digests);
  if (!expected) {
    throw InstallFailure(piper_no_digest_text(asset->name));
  }

  push("piperInstallProgress", {PIPER_DOWNLOADING_TEXT});
  const char* extension = config_.platform == PiperAssetPlatform::Windows ? ".zip" : ".tar.gz";
  // The path is stored in the caller's variable before the transfer starts, so a partial download
  // is removed too.
  temp_archive = create_unique_temp_file(config_.base_dir, "quorix_piper_", extension);
  auto on_chunk = [this](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    // Without a total, or with a total of 0, there is no share to show; the download goes on
    // without progress pushes.
    if (total && *total != 0) {
      push("piperInstallProgress", {maintenance::download_progress_text(downloaded, *total)});
    }
  };
  // The stop flag lets the destructor cancel the transfer instead of waiting for its end.
  maintenance::_download_file_with_retry(
      http_, clock_, asset->url, temp_archive, {}, maintenance::DOWNLOAD_TIMEOUT_S,
      maintenance::DOWNLOAD_MAX_RETRIES, maintenance::DOWNLOAD_CHUNK_BYTES, on_chunk,
      &workers_.stopping());
  // The size is compared before the digest because it needs no reading of the whole file.
  if (expected->size_bytes) {
    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(temp_archive, size_ec);
    if (size_ec || size != *expected->size_bytes) {
      throw InstallFailure(
          piper_wrong_size_text(asset->name, size_ec ? 0 : size, *expected->size_bytes));
    }
  }
  // Must stay ahead of the extraction, so that unpacking sees only an archive with the expected
  // digest. The comparison is exact, and the expected digest is in lower case from either source.
  if (maintenance::sha256_file_hex(temp_archive) != expected->sha256_hex) {
    throw InstallFailure(piper_wrong_digest_text(asset->name));
  }

  push("piperInstallProgress", {PIPER_EXTRACTING_TEXT});
  // Unpacking below the base folder normally keeps the later rename within one file system, which
  // fs::rename needs.
  temp_dir = create_unique_temp_dir(config_.base_dir, "quorix_piper_");
  maintenance::ArchiveLimits limits;
  limits.max_unpacked_bytes = config_.max_unpacked_bytes;
  maintenance::extract_archive(temp_archive, temp_dir, limits);
  // The engine may sit below a top folder of the archive: for "piper/piper.exe" the result is the
  // "piper" folder, and that one is moved.
  const std::optional<fs::path> found = find_engine_folder(temp_dir);
  if (!found) {
    throw InstallFailure(piper_engine_not_in_archive_text(piper_exe_name()));
  }

  const fs::path target = piper_dir(config_.base_dir);
  // A rename cannot replace a folder that has content, so the old one goes first. If its removal
  // fails, the rename reports the error.
  remove_quietly(target);  // the downloaded voices go with it
  std::error_code ec;
  fs::rename(*found, target, ec);
  if (ec) throw InstallFailure(piper_cannot_move_text(ec.message()));
  fs::create_directories(piper_voices_dir(config_.base_dir), ec);
  if (ec) throw InstallFailure(piper_voices_dir_failed_text(ec.message()));

  push("piperInstallProgress", {PIPER_INSTALLED_PROGRESS_TEXT});
  push("piperInstallDone", {true});
  log(PIPER_INSTALLED_LOG_TEXT, "success");
}

Json PiperInstaller::piper_download_voice(const Json& voice_id) {
  std::string id;
  const assistant::PiperVoice* voice = voice_of(voice_id, id);
  if (!voice) return refusal(PIPER_ERROR_UNKNOWN_VOICE);
  std::error_code ec;
  if (!fs::is_regular_file(engine_path(), ec)) return refusal(PIPER_ERROR_ENGINE_FIRST);
  {
    std::lock_guard lock(busy_mutex_);
    // insert() gives false when the id is already there, so one voice cannot be fetched twice at
    // once while different voices may download side by side.
    if (!downloading_.insert(id).second) return refusal(PIPER_ERROR_VOICE_RUNNING);
  }
  // The id is captured by copy because this method returns before the worker ends.
  const bool started = workers_.spawn([this, id] {
    _piper_download_voice_thread(id);
    std::lock_guard lock(busy_mutex_);
    downloading_.erase(id);
  });
  if (!started) {
    std::lock_guard lock(busy_mutex_);
    downloading_.erase(id);
    return refusal(PIPER_ERROR_NOT_STARTED);
  }
  return Json{{"ok", true}};
}

bool PiperInstaller::_piper_download_voice_thread(const std::string& voice_id) {
  // Looked up again because this method can also be called directly, with an id that nobody has
  // checked.
  const assistant::PiperVoice* voice = assistant::find_piper_voice(voice_id);
  try {
    if (!voice) throw InstallFailure(std::string(PIPER_ERROR_UNKNOWN_VOICE));
    download_voice_files(voice_id, assistant::piper_voice_url_base(*voice, config_.voices_host));
    log(voice_downloaded_text(voice->label), "success");
    push("piperVoiceDone", {voice_id, true});
    return true;
  } catch (const std::exception& error) {
    log(voice_download_failed_text(voice_id, error.what()), "error");
    push("piperVoiceDone", {voice_id, false});
    if (voice) {
      const fs::path model = piper_model_path(piper_voices_dir(config_.base_dir), voice_id);
      fs::path config = model;
      config += ".json";
      // Finished files go as well as partial ones: if the model arrived but its configuration
      // failed, the model left behind would show as an installed voice. The path is a copy, so
      // ".part" can be appended to it.
      for (fs::path path : {model, config}) {
        remove_quietly(path);
        path += ".part";
        remove_quietly(path);
      }
    }
    return false;
  }
}

void PiperInstaller::download_voice_files(const std::string& voice_id,
                                          const std::string& url_base) {
  const fs::path voices_dir = piper_voices_dir(config_.base_dir);
  std::error_code ec;
  fs::create_directories(voices_dir, ec);
  if (ec) throw InstallFailure(piper_voices_dir_failed_text(ec.message()));
  for (const char* extension : {".onnx", ".onnx.json"}) {
    const std::string file = voice_id + extension;
    const fs::path target = voices_dir / file;
    // Data is written under another name, so the final name appears only after a complete
    // transfer.
    fs::path part = target;
    part += ".part";
    push("piperVoiceProgress", {voice_id, voice_file_downloading_text(file)});
    // Only the model reports its progress; the configuration file gets just the starting message.
    const bool model = std::string_view(extension) == ".onnx";
    auto on_chunk = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
      if (model && total && *total != 0) {
        push("piperVoiceProgress",
             {voice_id, maintenance::download_progress_text(downloaded, *total)});
      }
    };
    maintenance::_download_file_with_retry(
        http_, clock_, url_base + extension, part, {}, maintenance::DOWNLOAD_TIMEOUT_S,
        maintenance::DOWNLOAD_MAX_RETRIES, maintenance::DOWNLOAD_CHUNK_BYTES, on_chunk,
        &workers_.stopping());
    // Replaces a file of the same name left from an earlier download.
    fs::rename(part, target, ec);
    if (ec)
      throw InstallFailure(
          voice_part_rename_failed_text(path_to_utf8(part.filename()), ec.message()));
  }
}

Json PiperInstaller::piper_delete_voice(const Json& voice_id) {
  std::string id;
  const assistant::PiperVoice* voice = voice_of(voice_id, id);
  if (!voice) return Json{{"ok", false}};
  const fs::path model = piper_model_path(piper_voices_dir(config_.base_dir), id);
  fs::path config = model;
  config += ".json";
  for (const fs::path& path : {model, config}) {
    std::error_code ec;
    // Looks at the entry itself, so a dangling link is removed too. A missing file is skipped, and
    // deleting a voice that was not downloaded still answers ok.
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) continue;
    fs::remove(path, ec);
    // Returning here skips voice_deleted, so the voice setting is not touched when a removal
    // fails.
    if (ec) {
      log(voice_delete_failed_text(ec.message()), "error");
      return Json{{"ok", false}};
    }
  }
  if (callbacks_.voice_deleted) {
    try {
      callbacks_.voice_deleted(id);
    } catch (const std::exception& error) {
      // The files are already gone, so a failing callback is logged but does not change the
      // answer.
      log(voice_delete_failed_text(error.what()), "error");
    }
  }
  log(voice_deleted_text(voice->label), "success");
  return Json{{"ok", true}};
}

}  // namespace quorix::speech
