/*
 * Stands in for a web page's window by logging the scripts and dialog requests it receives. Tests
 * queue dialog outcomes, which create_file_dialog_impl() uses up oldest first, one per dialog. One
 * mutex guards the logs, the queue and the failing flag.
 */
#include "platform/test/recording_window.h"

#include <stdexcept>

namespace quorix {

std::vector<std::string> RecordingWindow::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void RecordingWindow::clear() {
  std::lock_guard lock(mutex_);
  // Only the scripts go; queued answers, logged dialog requests and the failing flag stay.
  scripts_.clear();
}

std::vector<std::string> RecordingWindow::calls_of(std::string_view function_name) const {
  // With the bracket in the prefix, "show" matches "show(1)" but not "showAll(1)".
  std::string prefix = std::string(function_name) + "(";
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for (const auto& s : scripts_)
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}

void RecordingWindow::queue_dialog_answer(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mutex_);
  // An empty list is still an answer, distinct from a cancelled dialog.
  if (answer)
    answers_.push_back(Answer{false, std::move(*answer), {}});
  else
    answers_.push_back(Answer{true, {}, {}});
}

std::vector<DialogRequest> RecordingWindow::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RecordingWindow::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

void RecordingWindow::queue_dialog_failure(std::string reason) {
  std::lock_guard lock(mutex_);
  Answer answer;
  // Must not be empty: an empty reason counts as no failure and leaves the default, a cancelled
  // dialog.
  answer.failure = std::move(reason);
  answers_.push_back(std::move(answer));
}

void RecordingWindow::evaluate_js_impl(std::string_view script) {
  std::lock_guard lock(mutex_);
  // Thrown before the script is stored, so scripts() lists only accepted ones.
  if (failing_) throw std::runtime_error("page gone");
  scripts_.emplace_back(script);
}

std::optional<std::vector<std::string>> RecordingWindow::create_file_dialog_impl(
    const DialogRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  // With nothing queued, the dialog counts as cancelled.
  if (answers_.empty()) return std::nullopt;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer.failure.empty()) throw std::runtime_error(answer.failure);
  if (answer.cancelled) return std::nullopt;
  return answer.paths;
}

}  // namespace quorix
