#pragma once
// A web-view window for tests: records every script and answers dialogs from a script.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace quorix {

class RecordingWindow : public WebViewWindow {
 public:
  std::vector<std::string> scripts() const;
  void clear();
  // Scripts whose text starts with `function_name` + "(".
  std::vector<std::string> calls_of(std::string_view function_name) const;

  // The next dialog answers this (nothing: cancelled).
  void queue_dialog_answer(std::optional<std::vector<std::string>> answer);
  // The next dialog cannot be shown, for this reason.
  void queue_dialog_failure(std::string reason);
  std::vector<DialogRequest> dialog_requests() const;
  // Makes every evaluate_js throw, as a host whose page is gone would.
  void set_failing(bool failing);

 protected:
  void evaluate_js_impl(std::string_view script) override;
  std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  struct Answer {
    bool cancelled = true;
    std::vector<std::string> paths;
    std::string failure;  // not empty: the dialog fails
  };
  std::deque<Answer> answers_;
  std::vector<DialogRequest> requests_;
  bool failing_ = false;
};

}  // namespace quorix
