/*
 * Swaps a group of files under one root, using a staging folder whose contents tell how far the
 * work got. stage() runs first and fills "new/" and relatives_; commit() then writes the plan,
 * moves the files in one by one in that order and writes "done" last. undo_plan serves both ways
 * back: a failure inside commit(), and a plan without "done" found by recover_interrupted_replace,
 * which has to run before the files are used.
 */
#include "settings/staged_files.h"

#include <set>
#include <system_error>

#include "settings/settings_texts.h"
#include "support/file_sync.h"
#include "support/json_file.h"
#include "support/os_files.h"
#include "support/unique_temp.h"

namespace quorix::settings {
namespace fs = std::filesystem;

namespace {

// These names are read back from the disk by recover_interrupted_replace, possibly in a later run,
// so writer and reader must agree on them.
constexpr const char* NEW_DIR = "new";
constexpr const char* OLD_DIR = "old";
constexpr const char* PLAN_FILE = "plan.json";
constexpr const char* DONE_FILE = "done";

// The bytes go through a u8string so that the path reads them as UTF-8; from a plain string,
// Windows would use its code page.
fs::path relative_path(std::string_view relative) {
  return fs::path(std::u8string(relative.begin(), relative.end()));
}

// Keeps the file at `from` reachable at `to` as well: a second name for the same file where
// the system allows it, a copy elsewhere.
void keep_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) throw std::system_error(ec);
  // A link preserves the old content because the new file is later moved over the name, not
  // written into the old file.
  fs::create_hard_link(from, to, ec);
  if (!ec) return;
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::system_error(ec);
}

// Puts back the files of a plan whose new version was moved in (it is no longer staged).
void undo_plan(const fs::path& root, const fs::path& staging,
               const std::vector<std::string>& relatives, std::size_t count) noexcept {
  for (std::size_t i = count; i-- > 0;) {
    const fs::path rel = relative_path(relatives[i]);
    std::error_code ec;
    // A file still under "new/" was not moved in, so its target is left alone. This lets recovery
    // pass the whole plan without knowing where the crash fell.
    if (fs::exists(staging / NEW_DIR / rel, ec)) continue;  // never moved in
    const fs::path old = staging / OLD_DIR / rel;
    if (fs::exists(old, ec)) {
      ec = replace_file(old, root / rel);
    } else {
      fs::remove(root / rel, ec);  // it did not exist before
    }
  }
}

}  // namespace

StagedReplace::StagedReplace(fs::path root, FileSync* sync) : root_(std::move(root)), sync_(sync) {}

StagedReplace::~StagedReplace() {
  if (staging_.empty()) return;
  std::error_code ignored;
  fs::remove_all(staging_, ignored);
}

void StagedReplace::stage(const std::vector<StagedFile>& files) {
  try {
    staging_ = create_unique_temp_dir(root_, STAGING_PREFIX);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
  for (const StagedFile& file : files) {
    const fs::path target = staging_ / NEW_DIR / relative_path(file.relative);
    try {
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) throw FileError(ec.message());
      write_file_atomic(target, file.bytes, ".tmp", sync_);
    } catch (const std::exception& e) {
      throw FileError(staged_file_unwritable_text(file.relative, e.what()));
    }
    relatives_.push_back(file.relative);
  }
}

void StagedReplace::commit(const std::function<void(std::size_t)>& after_each) {
  Json plan = Json::array();
  for (const std::string& rel : relatives_) plan.push_back(rel);
  // The plan must be on the disk before the first move, or a crash between two moves would leave
  // nothing to undo from.
  write_json_file_atomic(staging_ / PLAN_FILE, plan, ".tmp", sync_);

  std::size_t moved = 0;
  std::set<fs::path> folders;
  for (const std::string& relative : relatives_) {
    const fs::path rel = relative_path(relative);
    const fs::path target = root_ / rel;
    try {
      std::error_code ec;
      // The old file is kept before the new one moves in: a crash between the two steps leaves the
      // new one staged, and undo_plan skips it.
      if (fs::exists(fs::symlink_status(target, ec))) keep_copy(target, staging_ / OLD_DIR / rel);
      fs::create_directories(target.parent_path(), ec);
      if (ec) throw std::system_error(ec);
      ec = replace_file(staging_ / NEW_DIR / rel, target);
      if (ec) throw std::system_error(ec);
    } catch (const std::exception& e) {
      // `moved` does not count the file that failed: if the third one fails it is 2, and the
      // second then the first are put back.
      roll_back(moved);
      throw FileError(staged_file_unreplaceable_text(relative, e.what()));
    }
    ++moved;
    folders.insert(target.parent_path());
    if (after_each) after_each(moved);
  }
  try {
    // The folders are flushed before "done" is written, since from then on recovery only deletes
    // the staging folder. The set flushes a shared folder once: "profiles/p1.json" and
    // "profiles/p2.json" cost one flush.
    if (sync_) {
      for (const fs::path& folder : folders) sync_->flush_folder(folder);
    }
    write_file_atomic(staging_ / DONE_FILE, "", ".tmp", sync_);
  } catch (const std::exception& e) {
    roll_back(moved);
    throw FileError(staged_files_unconfirmed_text(e.what()));
  }
}

void StagedReplace::roll_back(std::size_t moved) noexcept {
  undo_plan(root_, staging_, relatives_, moved);
}

void recover_interrupted_replace(const fs::path& root) noexcept {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size())
            .starts_with(STAGING_PREFIX)) {
      // Collected first and removed after the loop, so that the folder does not change while it is
      // being listed.
      leftovers.push_back(it->path());
    }
  }
  for (const fs::path& staging : leftovers) {
    std::error_code probe;
    // With "done" the new files stay; without a plan no move had begun. Both cases need only the
    // removal below.
    if (!fs::exists(staging / DONE_FILE, probe) && fs::exists(staging / PLAN_FILE, probe)) {
      try {
        const Json plan = read_json_file(staging / PLAN_FILE);
        std::vector<std::string> relatives;
        for (const Json& item : plan) {
          if (item.is_string()) relatives.push_back(item.get<std::string>());
        }
        undo_plan(root, staging, relatives, relatives.size());
      } catch (const std::exception&) {
        // A plan that cannot be read was never complete: nothing was moved.
      }
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
}

}  // namespace quorix::settings
