#pragma once
// A tuned view of a speech model: a folder that the recognition library loads as the model,
// made of links to every entry of the model's folder but conf/ (support/os_files.h), and a conf/ of
// its own whose model.conf carries the options of a reactivity. The player's model is never
// touched, so a downloaded model can be tuned, and tuned again, without a copy of its hundreds of
// megabytes.
#include <filesystem>

#include "voice/reactivity.h"

namespace quorix::voice {

class TunedModelView {
 public:
  // Makes the view in a new uniquely named folder of `parent`. Throws std::exception (a French
  // text) when the model's conf/ cannot be read or the links cannot be made (a file system
  // that refuses them, another volume on Windows); nothing is left behind then.
  TunedModelView(const std::filesystem::path& model_dir, const std::filesystem::path& parent,
                 Reactivity reactivity);
  // Removes the view: its own files and the links, never what they point to. The recognition
  // library reads the whole model when it loads it, so the view may go once it is loaded.
  ~TunedModelView();
  TunedModelView(const TunedModelView&) = delete;
  TunedModelView& operator=(const TunedModelView&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Removes the views that a process ended during a load left in `parent` (their links only).
// For start-up, before any listening run can make one.
void remove_stale_model_views(const std::filesystem::path& parent);

}  // namespace quorix::voice
