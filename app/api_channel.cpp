#include "app/api.h"
#include "app/error_log.h"
#include "support/page_script.h"

namespace quorix {
namespace {

// What the page needs besides the text: the line's place in the journal and its time.
Json journal_meta(const JournalLine& line) {
  return Json{{"id", line.id}, {"time", line.time}};
}

}  // namespace

void Api::_push(std::string_view script) {
  panel_.push(script);
}

void Api::_log(std::string_view msg, std::string_view kind) {
  // Before the window exists (during construction) a line reaches neither the journal nor the
  // error log.
  WebViewWindow* window = panel_.window();
  if (!window) return;
  const JournalLine line = _journal.add(std::string(msg), std::string(kind), clock_.now_s());
  // An error line goes to erreurs.log here, not from the page: a page that connects later
  // shows it first, from the journal.
  if (line.kind == "error" && error_log_) error_log_->error(line.text);
  window->evaluate_js(page_call("appendLog", {line.text, line.kind, journal_meta(line)}));
}

Json Api::journal_clear() {
  _journal.clear();
  return Json{{"ok", true}};
}

Json Api::journal_lines() const {
  Json out = Json::array();
  for (const JournalLine& line : _journal.lines()) out.push_back(line.to_json());
  return out;
}

void Api::_status(std::string_view status, std::string_view label, std::optional<std::string> sub) {
  panel_.status(status, label, std::move(sub));
}

void Api::_flash(std::size_t index) {
  panel_.flash(index);
}

}  // namespace quorix
