#pragma once
// Replacing several files of one folder tree as a whole, for the import: the new files are
// first written (and flushed) into a staging folder beside them; only when every one is there
// are they moved over the old ones, each old file kept (linked) in the staging folder until
// the end. A failure on the way puts every file back as it was; a crash on the way is undone
// at the next start by recover_interrupted_replace.
//
// Staging folder (hidden, in the tree's root): "new/" the files to move in, "old/" the files
// they replace, "plan.json" the list of relative paths (written once every file is staged),
// "done" once every file is in place.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorix {
class FileSync;
}

namespace quorix::settings {

inline constexpr const char* STAGING_PREFIX = ".import-";

struct StagedFile {
  std::string relative;  // UTF-8, "/" between folders: "commands.json", "profiles/p1.json"
  std::string bytes;
};

class StagedReplace {
 public:
  // Nothing is created until stage(). Flushes through `sync` when given.
  StagedReplace(std::filesystem::path root, FileSync* sync);
  // Removes the staging folder (after a commit, a failure, or when never committed).
  ~StagedReplace();
  StagedReplace(const StagedReplace&) = delete;
  StagedReplace& operator=(const StagedReplace&) = delete;

  // Writes every file into the staging folder. Throws FileError (French, naming the file)
  // without having touched anything of the tree.
  void stage(const std::vector<StagedFile>& files);
  // Moves the staged files in. Throws FileError (French) after putting every file back.
  // `after_each(n)` runs once n files are in place (tests use it to crash in the middle).
  void commit(const std::function<void(std::size_t)>& after_each = {});

 private:
  void roll_back(std::size_t moved) noexcept;

  std::filesystem::path root_;
  FileSync* sync_ = nullptr;
  std::filesystem::path staging_;
  std::vector<std::string> relatives_;
};

// Undoes a replacement that a crash cut short (a staging folder with a plan and no "done"),
// and removes every staging folder left in `root`. Never throws.
void recover_interrupted_replace(const std::filesystem::path& root) noexcept;

}  // namespace quorix::settings
