#pragma once
// Child processes: the speech engine, the sound player, the language-model server's tool.
//
// A child always gets its arguments as an argument vector, never through a command shell, so
// that spaces, quotes and other marks in a model id or a path reach it unchanged.
//
// Thread safety: one ProcessRunner may be used by several threads at once. A ChildProcess is
// waited for by one thread (the one that started it), while any other thread may kill it: that
// is how a stop phrase cuts the sound player.
//
// Failures are ProcessError exceptions whose what() is a French text fit for the activity log.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorix {

enum class ProcessErrorKind {
  InvalidRequest,  // an empty argument vector, or an argument holding a NUL character
  NotFound,        // the program does not exist (not on PATH, or no such file)
  CannotStart,     // the program exists but cannot be started (not executable, no resources...)
  TimedOut,        // the time-out ran out: the child (and its own children) were killed
  Failed,          // any other failure while running it
};

class ProcessError : public std::runtime_error {
 public:
  ProcessError(ProcessErrorKind kind, const std::string& text)
      : std::runtime_error(text), kind_(kind) {}
  ProcessErrorKind kind() const { return kind_; }

 private:
  ProcessErrorKind kind_ = ProcessErrorKind::Failed;
};

enum class ProcessOutput {
  Discard,          // to the null device
  Capture,          // kept in the result, or handed to on_stdout
  MergeIntoStdout,  // standard error only: goes wherever standard output goes, interleaved
};

struct ProcessRequest {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv;
  // Written to the child's standard input, which is then closed. Nothing: an empty input.
  std::optional<std::string> stdin_text;
  ProcessOutput stdout_mode = ProcessOutput::Discard;
  ProcessOutput stderr_mode = ProcessOutput::Discard;
  // With stdout Capture: every piece of standard output as it comes, on the waiting thread,
  // instead of keeping it in the result. An exception thrown here kills the child and leaves
  // wait() unchanged.
  std::function<void(std::string_view bytes)> on_stdout;
  // After this long, the child and the processes it started are killed and wait() throws
  // TimedOut. Nothing: no limit.
  std::optional<double> timeout_s;
  // Where the child starts; empty: the program's own working folder.
  std::filesystem::path working_dir;
  // Variables set (or replaced) in the child's environment, which is otherwise the program's.
  std::vector<std::pair<std::string, std::string>> environment;
  // No console window for the child (where the system would open one).
  bool hidden = true;
  // Captured output beyond this many bytes per stream is read and dropped.
  std::size_t max_capture_bytes = 16u << 20;
};

struct ProcessResult {
  // The exit status; a child ended by a signal gives minus the signal's number.
  int exit_code = 0;
  // True when kill() or terminate() ended (or tried to end) the child.
  bool killed = false;
  std::string stdout_text;  // captured, unless on_stdout took it
  std::string stderr_text;
  bool output_truncated = false;  // max_capture_bytes was reached
};

// A started child. Destroying it kills the child if it still runs and collects it, so no
// process is left behind and none becomes a zombie.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  // Feeds the standard input, collects the output and waits for the end, within the request's
  // time-out. Call once, from one thread (a second call throws Failed). Throws ProcessError
  // (TimedOut, Failed); a wait that throws ends what is left of the child first.
  ProcessResult wait();
  // Any thread, any time, also after the end (then nothing happens). Never throws.
  void terminate() noexcept;  // asks the child and its own children to end
  void kill() noexcept;       // ends them at once
  bool running() const noexcept;

 protected:
  virtual ProcessResult wait_impl() = 0;
  // After wait_impl threw: ends the child and its own children, so that nothing outlives a
  // failed wait. A child that ends with its handle needs nothing here.
  virtual void end_after_failed_wait_impl() {}
  virtual void terminate_impl() = 0;
  virtual void kill_impl() = 0;
  virtual bool running_impl() const = 0;

 private:
  bool waited_ = false;  // the thread that waits
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Starts a child. Throws ProcessError (InvalidRequest, NotFound, CannotStart).
  std::unique_ptr<ChildProcess> start(const ProcessRequest& request);
  // start() then wait(). Throws ProcessError.
  ProcessResult run(const ProcessRequest& request);
  // Starts a child that lives on its own, beyond this program if need be (a server): its output
  // is discarded whatever the request says, nothing waits for it, no handle is kept. Throws
  // ProcessError when it could not be started.
  void start_detached(const ProcessRequest& request);
  // The executable that a bare `name` designates on the search path, or the file itself when
  // `name` holds a folder separator; nothing when there is no such executable. Never throws.
  std::optional<std::filesystem::path> which(std::string_view name) const noexcept;

 protected:
  virtual std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) = 0;
  virtual void start_detached_impl(const ProcessRequest& request) = 0;
  virtual std::optional<std::filesystem::path> which_impl(std::string_view name) const = 0;
};

// The checks that every request passes before a backend sees it; throws InvalidRequest.
void check_process_request(const ProcessRequest& request);

// The program's name as the error texts show it: the last component of argv[0].
std::string program_display_name(const ProcessRequest& request);

// The text of a time-out, the same for every backend.
std::string process_timeout_text(const ProcessRequest& request);

// Where a backend puts the bytes a child writes: its output to the request's on_stdout when
// there is one, else both streams into the result, each up to max_capture_bytes.
class ProcessOutputSink {
 public:
  explicit ProcessOutputSink(const ProcessRequest& request)
      : on_stdout_(request.on_stdout), max_capture_bytes_(request.max_capture_bytes) {}
  void take(bool from_stdout, std::string_view bytes, ProcessResult& result) const;

 private:
  const std::function<void(std::string_view)> on_stdout_;
  const std::size_t max_capture_bytes_;
};

// What a backend's child keeps of its request while it runs.
struct ChildSettings {
  explicit ChildSettings(const ProcessRequest& request)
      : stdin_text(request.stdin_text.value_or("")),
        output(request),
        timeout_s(request.timeout_s),
        timeout_text(process_timeout_text(request)) {}

  // When the child is to be ended, counted from now; nothing without a time limit.
  std::optional<std::chrono::steady_clock::time_point> deadline_from_now() const {
    if (!timeout_s) return std::nullopt;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(*timeout_s));
  }

  const std::string stdin_text;
  const ProcessOutputSink output;
  const std::optional<double> timeout_s;
  const std::string timeout_text;
};

// The start failures, in the same words on every backend: no such program, or one the system
// would not start (`reason` being its own text).
ProcessError program_not_found_error(const ProcessRequest& request);
ProcessError cannot_start_error(const ProcessRequest& request, const std::string& reason);

}  // namespace quorix
