/*
 * Builds a temporary folder that stands in for a speech model: everything outside conf/ is linked,
 * the regular files of conf/ are copied, and model.conf passes through tuned_model_conf on the
 * way. The folder lives as long as its TunedModelView, whose destructor deletes it. Folders that
 * no destructor removed are found again by their name prefix in remove_stale_model_views, which
 * must not run while a view in the same parent is in use.
 */
#include "voice/model_view.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/os_files.h"
#include "support/path_text.h"
#include "support/unique_temp.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace fs = std::filesystem;

namespace {

// Shared by the constructor and the stale-view cleanup: views made under another prefix would not
// be found again.
constexpr const char* VIEW_PREFIX = ".model-view-";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(model_view_read_failed_text(path_to_utf8(file)));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the test, so that a failure to flush the last buffered bytes is reported too.
  out.close();
  if (!out) throw std::runtime_error(model_view_write_failed_text(path_to_utf8(file)));
}

void link_entry(const fs::path& target, const fs::path& link) {
  if (const std::error_code ec = link_without_copy(target, link)) {
    throw std::runtime_error(model_view_link_failed_text(path_to_utf8(target), ec.message()));
  }
}

}  // namespace

TunedModelView::TunedModelView(const fs::path& model_dir, const fs::path& parent,
                               Reactivity reactivity) {
  // Made absolute because a relative link target would be resolved from the view's folder, not
  // from the current directory.
  const fs::path model = fs::absolute(model_dir);
  const fs::path conf = model / "conf";
  std::error_code ec;
  if (!fs::is_directory(conf, ec)) {
    throw std::runtime_error(model_conf_missing_text(path_to_utf8(model)));
  }
  // The destructor does not run for a constructor that throws, so until release() this guard owns
  // the half-built folder.
  TempPathGuard guard(create_unique_temp_dir(parent, VIEW_PREFIX));
  for (const fs::directory_entry& entry : fs::directory_iterator(model)) {
    const fs::path name = entry.path().filename();
    if (name == "conf") continue;
    link_entry(entry.path(), guard.path() / name);
  }
  // The configuration files are small: copied, then model.conf rewritten.
  fs::create_directory(guard.path() / "conf");
  bool has_model_conf = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(conf)) {
    const fs::path name = entry.path().filename();
    // Anything in conf/ that is not a regular file, such as a subfolder, is linked whole and never
    // rewritten.
    if (!entry.is_regular_file()) {
      link_entry(entry.path(), guard.path() / "conf" / name);
      continue;
    }
    std::string text = read_file(entry.path());
    if (name == "model.conf") {
      text = tuned_model_conf(text, reactivity);
      has_model_conf = true;
    }
    write_file(guard.path() / "conf" / name, text);
  }
  // A model without a model.conf still gets one, holding the tuned options alone.
  if (!has_model_conf)
    write_file(guard.path() / "conf" / "model.conf", tuned_model_conf("", reactivity));
  folder_ = guard.path();
  guard.release();
}

void remove_stale_model_views(const fs::path& parent) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    if (!path_to_utf8(entry.path().filename()).starts_with(VIEW_PREFIX)) continue;
    std::error_code ignored;
    // is_directory follows links, so the second test keeps a link with this prefix from being
    // taken for a view. Errors are ignored: one folder that cannot be removed does not stop the
    // others.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

TunedModelView::~TunedModelView() {
  // remove_all removes links as links: what they point to stays.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

}  // namespace quorix::voice
