#pragma once
// Child processes for tests: nothing is started; every request is recorded and answered from a
// script keyed by the program (argv[0] exactly). A program that nothing in the script answers
// is missing (NotFound), as is a name that which() was not told about.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace quorix {

struct ScriptedProcess {
  enum class Hang {
    No,           // ends at once
    UntilKilled,  // wait() returns only after kill() or terminate(), whatever the time-out
    PastTimeout,  // wait() behaves as if the time-out ran out (TimedOut; needs a time-out)
  };
  int exit_code = 0;
  std::string stdout_text;
  // Standard output in these pieces, for on_stdout; empty: stdout_text in one piece.
  std::vector<std::string> stdout_pieces;
  std::string stderr_text;
  // start() fails with this kind instead.
  std::optional<ProcessErrorKind> start_failure;
  Hang hang = Hang::No;
  // Runs when the child starts, on the starting thread.
  std::function<void(const ProcessRequest&)> on_start;
};

struct RecordedProcess {
  ProcessRequest request;  // on_stdout is not kept
  bool detached = false;
};

class RecordingProcessRunner final : public ProcessRunner {
 public:
  // Answers the next `times` starts of `program` (0: all of them) with `reply`, in order.
  void script(const std::string& program, ScriptedProcess reply, int times = 1);
  // which(name) answers `path`.
  void add_executable(const std::string& name, const std::filesystem::path& path);
  std::vector<RecordedProcess> started() const;
  // Waits until `count` children are blocked in wait() (Hang::UntilKilled), at most `timeout_s`.
  bool wait_for_hanging(int count, double timeout_s) const;

 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) override;
  void start_detached_impl(const ProcessRequest& request) override;
  std::optional<std::filesystem::path> which_impl(std::string_view name) const override;

 private:
  friend class RecordedChild;
  struct Entry {
    std::string program;
    ScriptedProcess reply;
    int remaining = 1;
  };
  ScriptedProcess take_reply(const ProcessRequest& request, bool detached);
  void hanging_changed(int delta);

  mutable std::mutex mutex_;
  mutable std::condition_variable hanging_cv_;
  std::deque<Entry> script_;
  std::map<std::string, std::filesystem::path> executables_;
  std::vector<RecordedProcess> started_;
  int hanging_ = 0;
};

}  // namespace quorix
