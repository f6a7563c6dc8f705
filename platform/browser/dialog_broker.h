#pragma once
// File dialogs answered by a page: the controller's thread waits on a dialog while the page's
// requests answer it (a typed path, an uploaded file, a file to download). Every file the
// dialogs make lives in a folder of its own, named after the dialog, in the temporary folder;
// the broker removes it after its download, when it expires, and at the latest when it goes.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"
#include "support/clock.h"

namespace quorix::browser {

enum class AnswerResult {
  Accepted,
  UnknownId,  // no such dialog waits (never opened, answered, timed out)
  Refused,    // not an answer this kind of dialog takes
  Failed,     // the host could not store the answer (folder not writable...)
};

// A file that a save dialog produced, ready to be sent.
struct DownloadFile {
  std::string id;
  std::filesystem::path path;
  std::string name;
};

class DialogBroker {
 public:
  // Clears `temp_dir` of what an earlier run left there (the folder is the host's alone).
  DialogBroker(std::filesystem::path temp_dir, Clock& clock, double keep_files_s);
  ~DialogBroker();  // removes every folder it made
  DialogBroker(const DialogBroker&) = delete;
  DialogBroker& operator=(const DialogBroker&) = delete;

  // Registers a dialog shown in `page`; its id (random hex).
  std::string open(const std::string& page, const DialogRequest& request);
  // Waits for the page's answer, at most `timeout_s`; nothing when cancelled or timed out.
  // The dialog is forgotten afterwards.
  std::optional<std::vector<std::string>> wait(const std::string& id, double timeout_s);

  // The page chose paths (folder dialogs) or cancelled (`paths` empty: any kind).
  AnswerResult answer_paths(const std::string& id,
                            const std::optional<std::vector<std::string>>& paths);
  // The page accepted a save dialog: the answer is a file in the dialog's folder.
  AnswerResult answer_download(const std::string& id);

  // An upload for an open dialog starts: the file to write, or why not. Only one at a time.
  AnswerResult begin_upload(const std::string& id, const std::string& name,
                            std::filesystem::path& target);
  // The upload ended: success answers the dialog with the file; failure removes the file
  // and lets the page try again.
  void end_upload(const std::string& id, bool success);

  // The file of an answered save dialog, once: nothing when there is none (yet).
  std::optional<DownloadFile> take_download(const std::string& id);
  // A download that failed half-way: the file may be asked for again.
  void return_download(DownloadFile file);
  // Removes the folder of a dialog (after its download).
  void remove_files(const std::string& id);

  // Every waiting dialog of `page` (the page is gone), or of every page, ends as cancelled.
  void cancel_page(const std::string& page);
  void cancel_all();
  // Removes the folders whose time is up.
  void sweep_expired();

  std::size_t kept_folder_count() const;

 private:
  enum class State { Waiting, Uploading, Answered };
  struct Pending {
    std::string page;
    DialogKind kind = DialogKind::Folder;
    std::string file_name;  // sanitised save name
    State state = State::Waiting;
    std::optional<std::vector<std::string>> result;
  };
  struct Kept {
    std::filesystem::path folder;
    std::optional<DownloadFile> download;
    double expires_s = 0.0;
  };

  // The dialog `id` while it waits for its answer; null otherwise, with the answer to give in
  // `refusal` (UnknownId for one that is gone or answered, Refused while its upload runs).
  Pending* waiting_locked(const std::string& id, AnswerResult& refusal);
  std::optional<std::filesystem::path> make_folder_locked(const std::string& id);
  void finish_locked(Pending& pending, std::optional<std::vector<std::string>> result);

  const std::filesystem::path temp_dir_;
  Clock& clock_;
  const double keep_files_s_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, Kept> kept_;
};

}  // namespace quorix::browser
