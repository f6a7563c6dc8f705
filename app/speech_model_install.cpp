/*
 * Lists the speech models on offer and installs the one the page asks for. A request claims
 * vosk_installing_, starts a thread and answers at once, so its answer only says that the work
 * began. The thread downloads the archive, unpacks it, checks the result and only then replaces
 * the folder under the data folder. Progress and the final outcome reach the page as script calls,
 * failures included.
 */
#include <cmath>
#include <optional>
#include <stdexcept>

#include "app/listening_service.h"
#include "app/listening_texts.h"
#include "app/speech_models.h"
#include "maintenance/archive_extract.h"
#include "maintenance/download.h"
#include "support/page_script.h"
#include "support/path_text.h"
#include "support/unique_temp.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

// The large French model unpacks to a few gigabytes; anything far beyond is not a model.
constexpr std::uint64_t VOSK_MODEL_MAX_UNPACKED_BYTES = 8ull << 30;

// Null for a value that is not a string and for an unknown id. The pointer leads into VOSK_MODELS,
// which is never changed, so the installation thread may keep it after the request has returned.
const VoskModel* find_vosk_model(const Json& key) {
  if (!key.is_string()) return nullptr;
  const std::string id = key.get<std::string>();
  for (const VoskModel& model : VOSK_MODELS) {
    if (id == model.id) return &model;
  }
  return nullptr;
}

// The folder that holds the model in an unpacked archive: its one top-level folder when it has
// exactly one entry (hidden names left out), else the extraction folder itself.
fs::path unpacked_model_folder(const fs::path& extracted) {
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(extracted)) {
    const std::string name = path_to_utf8(entry.path().filename());
    if (!name.empty() && name.front() == '.') continue;
    entries.push_back(entry.path());
  }
  std::error_code ec;
  // An archive with the single folder "vosk-x" gives that folder; one with "am" and "conf" at its
  // top has two entries and gives `extracted`. A lone symlink is not followed, or the later rename
  // would move the link and not a model.
  if (entries.size() == 1 && fs::is_directory(entries.front(), ec) &&
      !fs::is_symlink(entries.front(), ec))
    return entries.front();
  return extracted;
}

}  // namespace

Json ListeningService::available_models() const {
  Json models = Json::array();
  for (const auto& m : VOSK_MODELS) {
    models.push_back({{"id", m.id},
                      {"label", m.label},
                      {"description", m.description},
                      {"url", vosk_model_host_ + m.url_path}});
  }
  return models;
}

void ListeningService::push_vosk_progress(int percent, std::string_view message) {
  push(page_call("voskDownloadProgress", {percent, std::string(message)}));
}

Json ListeningService::download_vosk_model(const Json& model_key) {
  const VoskModel* model = find_vosk_model(model_key);
  if (!model) return Json{{"ok", false}, {"error", VOSK_MODEL_UNKNOWN_TEXT}};
  // Two installations would fight over the same target folder.
  if (vosk_installing_.exchange(true))
    return Json{{"ok", false}, {"error", VOSK_DOWNLOAD_BUSY_TEXT}};
  const bool started = input_threads_.spawn([this, model] {
    // Cleared however the installation ends, a failure escaping it included.
    struct Done {
      std::atomic<bool>& installing;
      ~Done() { installing = false; }
    } done{vosk_installing_};
    download_vosk_model_thread(*model);
  });
  if (!started) {
    // No thread, no installation: the next request must not be refused for it. Nothing the
    // player can do about it from the page: the call is rejected.
    vosk_installing_ = false;
    throw std::runtime_error(VOSK_DOWNLOAD_NOT_STARTED_TEXT);
  }
  return Json{{"ok", true}};
}

void ListeningService::download_vosk_model_thread(const VoskModel& model) {
  HttpClient& http = vosk_http_ ? *vosk_http_ : *no_http_;
  const fs::path target = base_dir_ / MODEL_DIR_NAME;
  // Declared outside the try block, so both guards still hold their paths while a failure is being
  // reported.
  TempPathGuard temp_archive;
  TempPathGuard temp_dir;
  try {
    push_vosk_progress(0, vosk_download_start_text(model.label));
    temp_archive.reset(create_unique_temp_file(base_dir_, "quorix_vosk_", ".zip"));
    std::optional<int> last_percent;
    auto on_chunk = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
      if (total && *total != 0) {
        // The download takes 0 to 90 of the bar and leaves 92, 96 and 100 to the later steps: 20
        // MB out of 40 gives 45.
        const int percent =
            static_cast<int>(static_cast<double>(downloaded) / static_cast<double>(*total) * 90.0);
        // Many chunks fall within one percent; only a change is sent. last_percent starts empty,
        // so the first 0 counts as a change.
        if (percent != last_percent) {
          last_percent = percent;
          push_vosk_progress(percent, maintenance::download_progress_text(downloaded, *total));
        }
      } else {
        // Without a total, or with a total of 0 that cannot be divided by, the bar stays at 5 and
        // the text carries the progress.
        push_vosk_progress(
            5, "Téléchargement... " + maintenance::format_megabytes(downloaded) + " Mo");
      }
    };
    // Each url_path begins with a slash, so those ending the host are dropped to avoid a double
    // one.
    std::string host = vosk_model_host_;
    while (!host.empty() && host.back() == '/') host.pop_back();
    maintenance::_download_file_with_retry(
        http, clock_, host + model.url_path, temp_archive.path(), {},
        maintenance::DOWNLOAD_TIMEOUT_S, maintenance::DOWNLOAD_MAX_RETRIES,
        maintenance::DOWNLOAD_CHUNK_BYTES, on_chunk, &input_threads_.stopping());

    push_vosk_progress(92, VOSK_EXTRACTING_TEXT);
    // Unpacked beside the target, not in the system's temporary folder: the final rename cannot
    // move a folder across file systems.
    temp_dir.reset(create_unique_temp_dir(base_dir_, "quorix_vosk_"));
    maintenance::ArchiveLimits limits;
    limits.max_unpacked_bytes = VOSK_MODEL_MAX_UNPACKED_BYTES;
    limits.unsafe_names = maintenance::UnsafeEntryNames::Strip;
    maintenance::extract_archive(temp_archive.path(), temp_dir.path(), limits);

    const fs::path model_folder = unpacked_model_folder(temp_dir.path());
    // Checked before the old model is touched, so a wrong archive leaves the installed one in
    // place.
    if (!model_folder_is_valid(model_folder)) throw std::runtime_error(VOSK_NOT_A_MODEL_TEXT);

    push_vosk_progress(96, VOSK_INSTALLING_TEXT);
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link is found and removed too. The
    // target must be gone because a rename onto a folder that has content fails.
    if (fs::exists(fs::symlink_status(target, ec))) {
      fs::remove_all(target, ec);
      if (ec)
        throw std::runtime_error(vosk_old_model_kept_text(path_to_utf8(target), ec.message()));
    }
    fs::rename(model_folder, target, ec);
    if (ec) throw std::runtime_error(vosk_install_failed_text(path_to_utf8(target), ec.message()));
    // Set only once the folder is in place; a failure further up leaves the previous path.
    model_path_.set(target);

    push_vosk_progress(100, VOSK_INSTALLED_PROGRESS_TEXT);
    log(vosk_installed_text(model.label, path_to_utf8(target)), "success");
    push(page_call("voskDownloadDone", {true, path_to_utf8(target)}));
  } catch (const std::exception& error) {
    log(vosk_download_failed_text(error.what()), "error");
    push(page_call("voskDownloadDone", {false, std::string(error.what())}));
  }
}

}  // namespace quorix
