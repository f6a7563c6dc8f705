/*
 * Simulates child processes from a script. A start goes through take_reply(), which records the
 * request and picks the reply; start_impl() wraps that reply in a RecordedChild, whose wait_impl()
 * produces the output and exit code. A child can block there until another thread kills it, and it
 * tells the runner so that wait_for_hanging() can see it. The child refers back to its runner, so
 * the runner must outlive it.
 */
#include "platform/test/recording_process.h"

#include <chrono>

namespace quorix {

class RecordedChild final : public ChildProcess {
 public:
  RecordedChild(RecordingProcessRunner& runner, const ProcessRequest& request,
                ScriptedProcess reply)
      : runner_(runner), request_(request), reply_(std::move(reply)) {}

 protected:
  ProcessResult wait_impl() override {
    ProcessResult result;
    // No real time passes. PastTimeout on a request without a time-out falls through and ends
    // normally.
    if (reply_.hang == ScriptedProcess::Hang::PastTimeout && request_.timeout_s) {
      finish();
      throw ProcessError(ProcessErrorKind::TimedOut, process_timeout_text(request_));
    }
    if (reply_.hang == ScriptedProcess::Hang::UntilKilled) {
      // Called without the child's mutex_, so its lock and the runner's are not held together.
      runner_.hanging_changed(+1);
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a kill() that came before wait() is not
        // missed.
        cv_.wait(lock, [&] { return killed_; });
      }
      runner_.hanging_changed(-1);
    }
    const bool merge = request_.stderr_mode == ProcessOutput::MergeIntoStdout;
    if (request_.stdout_mode == ProcessOutput::Capture) {
      std::vector<std::string> pieces = reply_.stdout_pieces;
      if (pieces.empty() && !reply_.stdout_text.empty()) pieces.push_back(reply_.stdout_text);
      // Merged error text follows all the standard output: pieces "a" and "b" with error text "c"
      // give "abc", or three on_stdout calls.
      if (merge && !reply_.stderr_text.empty()) pieces.push_back(reply_.stderr_text);
      for (const auto& piece : pieces) {
        if (request_.on_stdout) {
          request_.on_stdout(piece);
        } else {
          result.stdout_text += piece;
        }
      }
    }
    if (request_.stderr_mode == ProcessOutput::Capture) result.stderr_text = reply_.stderr_text;
    // The result and done_ are settled under one lock: a kill either shows here, as exit code -9
    // in place of the scripted one, or finds done_ set and changes nothing. Output was handed over
    // in both cases.
    std::lock_guard lock(mutex_);
    result.killed = killed_;
    result.exit_code = killed_ ? -9 : reply_.exit_code;
    done_ = true;
    return result;
  }

  void terminate_impl() override { kill_impl(); }

  void kill_impl() override {
    std::lock_guard lock(mutex_);
    if (done_) return;
    killed_ = true;
    cv_.notify_all();
  }

  bool running_impl() const override {
    std::lock_guard lock(mutex_);
    return !done_ && !killed_;
  }

 private:
  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
  }

  RecordingProcessRunner& runner_;
  ProcessRequest request_;
  ScriptedProcess reply_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool killed_ = false;
  bool done_ = false;
};

void RecordingProcessRunner::script(const std::string& program, ScriptedProcess reply, int times) {
  std::lock_guard lock(mutex_);
  script_.push_back(Entry{program, std::move(reply), times < 0 ? 0 : times});
}

void RecordingProcessRunner::add_executable(const std::string& name,
                                            const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  executables_[name] = path;
}

std::vector<RecordedProcess> RecordingProcessRunner::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool RecordingProcessRunner::wait_for_hanging(int count, double timeout_s) const {
  std::unique_lock lock(mutex_);
  // Gives the condition's value when time runs out; a count already reached returns true at once.
  return hanging_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                              [&] { return hanging_ >= count; });
}

void RecordingProcessRunner::hanging_changed(int delta) {
  std::lock_guard lock(mutex_);
  hanging_ += delta;
  hanging_cv_.notify_all();
}

ScriptedProcess RecordingProcessRunner::take_reply(const ProcessRequest& request, bool detached) {
  std::optional<ScriptedProcess> reply;
  {
    std::lock_guard lock(mutex_);
    RecordedProcess record{request, detached};
    // Dropped so that the record does not keep the callback's captures alive. Recording comes
    // before the lookup, so failed starts are listed too.
    record.request.on_stdout = nullptr;
    started_.push_back(std::move(record));
    for (auto it = script_.begin(); it != script_.end(); ++it) {
      // Needs a non-empty argv, since front() reads its first element.
      if (it->program != request.argv.front()) continue;
      reply = it->reply;
      if (it->remaining > 0 && --it->remaining == 0) script_.erase(it);
      break;
    }
  }
  if (!reply) {
    throw ProcessError(ProcessErrorKind::NotFound,
                       "Programme introuvable : « " + request.argv.front() + " »");
  }
  if (reply->start_failure) {
    throw ProcessError(*reply->start_failure,
                       "Impossible de lancer « " + program_display_name(request) + " »");
  }
  // Runs unlocked, so it may call script() or started(); a scripted start failure has thrown
  // before this.
  if (reply->on_start) reply->on_start(request);
  return *reply;
}

std::unique_ptr<ChildProcess> RecordingProcessRunner::start_impl(const ProcessRequest& request) {
  ScriptedProcess reply = take_reply(request, false);
  return std::make_unique<RecordedChild>(*this, request, std::move(reply));
}

void RecordingProcessRunner::start_detached_impl(const ProcessRequest& request) {
  // The returned reply is dropped: only a failed start or on_start has an effect here.
  take_reply(request, true);
}

std::optional<std::filesystem::path> RecordingProcessRunner::which_impl(
    std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = executables_.find(std::string(name));
  if (it == executables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorix
