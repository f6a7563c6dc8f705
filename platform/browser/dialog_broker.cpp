/*
 * Connects a thread blocked in wait() with the requests that answer its dialog. open() registers a
 * pending entry, answers change its state under the one mutex, and finish_locked() wakes the
 * waiter, which takes the result and erases the entry. Files are tracked apart, in kept_ under the
 * same id, so they outlast the dialog until remove_files(), a failed upload, expiry or the
 * destructor drops them. Methods ending in _locked expect the mutex to be held already.
 */
#include "platform/browser/dialog_broker.h"

#include <chrono>
#include <system_error>

#include "platform/browser/http_request.h"
#include "platform/browser/socket_io.h"
#include "support/path_text.h"

namespace quorix::browser {

namespace {

// Errors are swallowed: what cannot be deleted stays on disk while the callers still drop their
// record of it.
void remove_tree(const std::filesystem::path& folder) noexcept {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

DialogBroker::DialogBroker(std::filesystem::path temp_dir, Clock& clock, double keep_files_s)
    : temp_dir_(std::move(temp_dir)), clock_(clock), keep_files_s_(keep_files_s) {
  // The folder is this host's alone: what is in it now (uploads of up to hundreds of MB) was
  // left by a run that ended without clearing it, and no dialog of this run refers to it.
  std::error_code ec;
  // An error ends the loop quietly, so a missing folder is fine; make_folder_locked() creates it
  // when first needed.
  for (std::filesystem::directory_iterator it(temp_dir_, ec), end; !ec && it != end;
       it.increment(ec)) {
    remove_tree(it->path());
  }
}

DialogBroker::~DialogBroker() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, kept] : kept_) remove_tree(kept.folder);
  kept_.clear();
}

std::string DialogBroker::open(const std::string& page, const DialogRequest& request) {
  // The id is the key of both maps and also the name of the dialog's folder.
  std::string id = random_hex(16);
  Pending pending;
  pending.page = page;
  pending.kind = request.kind;
  pending.file_name = sanitise_file_name(request.save_filename);
  std::lock_guard lock(mutex_);
  pending_.emplace(id, std::move(pending));
  return id;
}

std::optional<std::vector<std::string>> DialogBroker::wait(const std::string& id,
                                                           double timeout_s) {
  std::unique_lock lock(mutex_);
  // Checks only this dialog, since a wake-up may be meant for another one. A vanished entry ends
  // the wait as well.
  const auto answered = [&] {
    const auto it = pending_.find(id);
    return it == pending_.end() || it->second.state == State::Answered;
  };
  answered_.wait_for(lock, std::chrono::duration<double>(timeout_s), answered);
  // Looked up afresh because the lock was released during the wait and the entry may have gone.
  const auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  std::optional<std::vector<std::string>> result;
  // A cancelled dialog is Answered without a result, so the caller sees the same as after a
  // timeout.
  if (it->second.state == State::Answered) result = std::move(it->second.result);
  // An upload still running when the time is up finds no dialog and removes its file.
  pending_.erase(it);
  return result;
}

void DialogBroker::finish_locked(Pending& pending, std::optional<std::vector<std::string>> result) {
  pending.state = State::Answered;
  pending.result = std::move(result);
  // One condition variable serves every dialog; notify_one() could wake the thread of another
  // dialog and leave the right one asleep.
  answered_.notify_all();
}

// The pointer may be used only while the mutex stays held: once it is released, wait() can erase
// the entry.
DialogBroker::Pending* DialogBroker::waiting_locked(const std::string& id, AnswerResult& refusal) {
  const auto it = pending_.find(id);
  if (it == pending_.end() || it->second.state == State::Answered) {
    refusal = AnswerResult::UnknownId;
    return nullptr;
  }
  if (it->second.state != State::Waiting) {
    refusal = AnswerResult::Refused;
    return nullptr;
  }
  return &it->second;
}

std::optional<std::filesystem::path> DialogBroker::make_folder_locked(const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(temp_dir_, ec);
  const std::filesystem::path folder = temp_dir_ / id;
  // create_directory() gives false for a folder that already exists, so an id never takes over
  // files already there. A parent that could not be created makes this call fail too.
  if (!std::filesystem::create_directory(folder, ec) || ec) return std::nullopt;
  return folder;
}

AnswerResult DialogBroker::answer_paths(const std::string& id,
                                        const std::optional<std::vector<std::string>>& paths) {
  std::lock_guard lock(mutex_);
  AnswerResult refusal = AnswerResult::Refused;
  Pending* const waiting = waiting_locked(id, refusal);
  if (!waiting) return refusal;
  Pending& pending = *waiting;
  if (!paths) {
    finish_locked(pending, std::nullopt);
    return AnswerResult::Accepted;
  }
  // Open and save dialogs give files of the host's own (upload, download), never a path.
  if (pending.kind != DialogKind::Folder || paths->empty()) return AnswerResult::Refused;
  finish_locked(pending, *paths);
  return AnswerResult::Accepted;
}

AnswerResult DialogBroker::answer_download(const std::string& id) {
  std::lock_guard lock(mutex_);
  AnswerResult refusal = AnswerResult::Refused;
  Pending* const waiting = waiting_locked(id, refusal);
  if (!waiting) return refusal;
  Pending& pending = *waiting;
  // Refused and Failed leave the dialog in Waiting, so the page can still answer or cancel it.
  if (pending.kind != DialogKind::Save) return AnswerResult::Refused;
  const auto folder = make_folder_locked(id);
  if (!folder) return AnswerResult::Failed;
  const std::filesystem::path path = *folder / path_from_utf8(pending.file_name);
  // Only the path is handed out; no file is created here. The expiry counts from this moment: at
  // 1000 s with 600 s to keep, the folder is due at 1600 s.
  kept_[id] =
      Kept{*folder, DownloadFile{id, path, pending.file_name}, clock_.now_s() + keep_files_s_};
  finish_locked(pending, std::vector<std::string>{path_to_utf8(path)});
  return AnswerResult::Accepted;
}

AnswerResult DialogBroker::begin_upload(const std::string& id, const std::string& name,
                                        std::filesystem::path& target) {
  std::lock_guard lock(mutex_);
  AnswerResult refusal = AnswerResult::Refused;
  Pending* const waiting = waiting_locked(id, refusal);
  if (!waiting) return refusal;
  Pending& pending = *waiting;
  if (pending.kind != DialogKind::Open) return AnswerResult::Refused;
  const auto folder = make_folder_locked(id);
  if (!folder) return AnswerResult::Failed;
  // The name comes from the request and is reduced to a bare file name: "../a.txt" becomes "a.txt"
  // in the dialog's folder.
  target = *folder / path_from_utf8(sanitise_file_name(name));
  // Without a download record, take_download() gives nothing for an uploaded file.
  kept_[id] = Kept{*folder, std::nullopt, clock_.now_s() + keep_files_s_};
  // The result is set now but wait() hands it out only once Answered. Meanwhile a second upload or
  // another answer is refused, and a timeout discards it.
  pending.state = State::Uploading;
  pending.result = std::vector<std::string>{path_to_utf8(target)};
  return AnswerResult::Accepted;
}

void DialogBroker::end_upload(const std::string& id, bool success) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(id);
  // False when the dialog timed out or was cancelled during the upload; the folder is then removed
  // below even if the upload succeeded.
  const bool waited_for = it != pending_.end() && it->second.state == State::Uploading;
  if (waited_for && success) {
    // The folder stays in kept_, so the waiting thread can read the file until it expires.
    finish_locked(it->second, std::move(it->second.result));
    return;
  }
  // Back to Waiting; removing the folder below matters for the retry, as begin_upload() has to
  // create it anew under the same id.
  if (waited_for) {
    it->second.state = State::Waiting;
    it->second.result.reset();
  }
  const auto kept = kept_.find(id);
  if (kept != kept_.end()) {
    remove_tree(kept->second.folder);
    kept_.erase(kept);
  }
}

std::optional<DownloadFile> DialogBroker::take_download(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(id);
  if (it == kept_.end() || !it->second.download) return std::nullopt;
  std::error_code ec;
  // The record stays in place while the file is not written yet, so a later request can succeed.
  if (!std::filesystem::is_regular_file(it->second.download->path, ec)) return std::nullopt;
  std::optional<DownloadFile> file = std::move(it->second.download);
  // A moved-from optional still holds a value; without the reset a second request would get an
  // emptied record. The folder remains tracked for removal.
  it->second.download.reset();
  return file;
}

void DialogBroker::return_download(DownloadFile file) {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(file.id);
  // Dropped silently if the folder was removed in the meantime.
  if (it != kept_.end()) it->second.download = std::move(file);
}

void DialogBroker::remove_files(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(id);
  if (it == kept_.end()) return;
  remove_tree(it->second.folder);
  kept_.erase(it);
}

void DialogBroker::cancel_page(const std::string& page) {
  std::lock_guard lock(mutex_);
  for (auto& [id, pending] : pending_) {
    // Entries are marked, not erased, because wait() does the erasing. A running upload is
    // cancelled too, and its end_upload() then removes the file.
    if (pending.page == page && pending.state != State::Answered) {
      finish_locked(pending, std::nullopt);
    }
  }
}

void DialogBroker::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, pending] : pending_) {
    if (pending.state != State::Answered) finish_locked(pending, std::nullopt);
  }
}

void DialogBroker::sweep_expired() {
  const double now_s = clock_.now_s();
  std::lock_guard lock(mutex_);
  for (auto it = kept_.begin(); it != kept_.end();) {
    const auto pending = pending_.find(it->first);
    // A folder still being written to is spared even when its time is up; a later sweep can take
    // it.
    const bool uploading = pending != pending_.end() && pending->second.state == State::Uploading;
    if (now_s >= it->second.expires_s && !uploading) {
      remove_tree(it->second.folder);
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t DialogBroker::kept_folder_count() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace quorix::browser
