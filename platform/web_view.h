#pragma once
// A window of the web-view host, as the controller sees it: run a script in its page, open the
// host's dialogs over it. The desktop host and the loopback browser host implement it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

enum class DialogKind { Folder, Open, Save };

struct DialogRequest {
  DialogKind kind = DialogKind::Folder;
  std::string directory;                // where the dialog starts; empty: the host's choice
  std::string save_filename;            // proposed name for a save dialog
  std::vector<std::string> file_types;  // "Archives ZIP (*.zip)" style filters
};

class WebViewWindow {
 public:
  virtual ~WebViewWindow() = default;

  // Asks the host to run `script` in the page; callable from any thread. Never throws: a
  // window that is closed or not loaded drops the request.
  void evaluate_js(std::string_view script) noexcept;

  // Opens a dialog over the window and waits for the user's answer. Nothing: cancelled.
  // Otherwise the chosen paths (one for folder and save dialogs). Never throws.
  std::optional<std::vector<std::string>> create_file_dialog(const DialogRequest& request) noexcept;

 protected:
  virtual void evaluate_js_impl(std::string_view script) = 0;
  virtual std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) = 0;
};

}  // namespace quorix
