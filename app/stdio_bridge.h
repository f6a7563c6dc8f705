#pragma once
// A text bridge to the controller on standard input and output, for machines where no page
// host runs yet and for developers: each input line is "<method> [json arguments]" (a bridge
// call, answered by "reply <json>" or "error <text>") or "say <text>" (a recognised text, as
// the listening loop would hand it over). Pushes to the page are printed as "push <script>".
#include <iosfwd>

#include "app/api.h"

namespace quorix {

class StdioWindow final : public WebViewWindow {
 public:
  explicit StdioWindow(std::ostream& out) : out_(out) {}

 protected:
  void evaluate_js_impl(std::string_view script) override;
  std::optional<std::vector<std::string>> create_file_dialog_impl(const DialogRequest&) override;

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// Serves lines from `in` until it ends. Returns the number of lines that failed.
int run_stdio_bridge(Api& api, std::istream& in, std::ostream& out);

}  // namespace quorix
