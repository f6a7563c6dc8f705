/*
 * Serves the controller over plain text: each non-empty input line becomes either recognised text
 * for the dispatcher or a method name with JSON arguments for `api.call`. The answer is flushed at
 * once so that a driving script can wait for it. Scripts pushed by the controller go out through
 * the window class as lines of their own.
 */
#include "app/stdio_bridge.h"

#include <istream>
#include <ostream>

#include "support/json_file.h"

namespace quorix {

void StdioWindow::evaluate_js_impl(std::string_view script) {
  std::lock_guard lock(mutex_);
  out_ << "push " << script << '\n' << std::flush;
}

std::optional<std::vector<std::string>> StdioWindow::create_file_dialog_impl(const DialogRequest&) {
  return std::nullopt;  // no dialog on a text bridge: counts as cancelled
}

int run_stdio_bridge(Api& api, std::istream& in, std::ostream& out) {
  int failures = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::size_t space = line.find(' ');
    // Without a space `substr(0, npos)` takes the whole line, so "get_state" is the method and its
    // arguments stay an empty array.
    std::string method = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (method == "say") {
      api.dispatch().handle_text(rest);
      out << "reply null\n" << std::flush;
      continue;
    }
    Json args = Json::array();
    if (!rest.empty()) {
      try {
        args = parse_json_text(rest);
      } catch (const std::exception& e) {
        out << "error " << e.what() << '\n' << std::flush;
        ++failures;
        continue;
      }
    }
    BridgeResult result = api.call(method, args);
    if (result.ok) {
      // Compact ASCII output keeps the reply on one line, and invalid UTF-8 is replaced instead of
      // making `dump` throw.
      out << "reply " << result.value.dump(-1, ' ', true, Json::error_handler_t::replace) << '\n';
    } else {
      out << "error " << result.error << '\n';
      ++failures;
    }
    out << std::flush;
  }
  return failures;
}

}  // namespace quorix
