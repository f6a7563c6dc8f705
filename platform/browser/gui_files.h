#pragma once
// Which files of the gui folder a request may read: regular files inside the folder (after
// links are resolved), reached by a plain relative path, with an extension of the pages' own
// kinds. Everything else is not there.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorix::browser {

class GuiFiles {
 public:
  // Throws std::runtime_error (French text) when `gui_dir` is not a folder.
  explicit GuiFiles(const std::filesystem::path& gui_dir);

  // The file for a decoded request path ("/sub/app.js"); "/" is not a file here.
  std::optional<std::filesystem::path> resolve(std::string_view decoded_path) const;
  // A page of the folder by its name ("index.html", "overlay.html"): an .html file.
  std::optional<std::filesystem::path> page(std::string_view page_name) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The Content-Type of a served file by its extension; empty for an extension not served.
std::string_view content_type_for(const std::filesystem::path& path);

}  // namespace quorix::browser
