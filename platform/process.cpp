/*
 * Holds what is common to the process backends: request checks, output capture, error texts and
 * the public calls around the backends' _impl methods. A request is checked before it reaches a
 * backend, so start_impl and start_detached_impl may count on a non-empty program name. The
 * noexcept calls absorb whatever a backend throws, while wait() lets it through after ending the
 * child.
 */
#include "platform/process.h"

#include <algorithm>
#include <sstream>

#include "platform/platform_texts.h"
#include "support/path_text.h"

namespace quorix {

void check_process_request(const ProcessRequest& request) {
  if (request.argv.empty() || request.argv.front().empty()) {
    throw ProcessError(ProcessErrorKind::InvalidRequest, NO_PROGRAM_TEXT);
  }
  for (const auto& arg : request.argv) {
    // System calls take arguments as NUL-terminated strings, so an inner NUL would cut the
    // argument short.
    if (arg.find('\0') != std::string::npos) {
      throw ProcessError(ProcessErrorKind::InvalidRequest,
                         invalid_argument_text(program_display_name(request)));
    }
  }
  for (const auto& [name, value] : request.environment) {
    // An '=' in the name would shift the boundary: "A=B" set to "c" would read as A set to "B=c".
    // In the value it is harmless and allowed.
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      throw ProcessError(ProcessErrorKind::InvalidRequest, invalid_environment_text(name));
    }
  }
  // Written as a negated comparison so that NaN is refused along with negative numbers; zero
  // passes.
  if (request.timeout_s && !(*request.timeout_s >= 0.0)) {
    throw ProcessError(ProcessErrorKind::InvalidRequest, PROCESS_TIMEOUT_INVALID_TEXT);
  }
}

void ProcessOutputSink::take(bool from_stdout, std::string_view bytes,
                             ProcessResult& result) const {
  if (from_stdout && on_stdout_) {
    on_stdout_(bytes);
    return;
  }
  std::string& target = from_stdout ? result.stdout_text : result.stderr_text;
  // The min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 bytes held, a
  // piece of 5 adds 2 and sets output_truncated; a piece of 2 fills the buffer without setting it.
  const std::size_t room = max_capture_bytes_ - std::min(max_capture_bytes_, target.size());
  if (bytes.size() > room) {
    result.output_truncated = true;
    bytes = bytes.substr(0, room);
  }
  target.append(bytes);
}

ProcessError program_not_found_error(const ProcessRequest& request) {
  return ProcessError(ProcessErrorKind::NotFound, program_not_found_text(request.argv.front()));
}

ProcessError cannot_start_error(const ProcessRequest& request, const std::string& reason) {
  return ProcessError(ProcessErrorKind::CannotStart,
                      cannot_start_text(program_display_name(request), reason));
}

std::string program_display_name(const ProcessRequest& request) {
  if (request.argv.empty()) return {};
  std::string name = path_to_utf8(path_from_utf8(request.argv.front()).filename());
  // A path that ends in a separator has no file name, so argv[0] is shown whole.
  return name.empty() ? request.argv.front() : name;
}

std::string process_timeout_text(const ProcessRequest& request) {
  std::ostringstream seconds;
  // A stream drops trailing zeros, giving "30" or "2.5" where std::to_string would give
  // "30.000000".
  seconds << request.timeout_s.value_or(0.0);
  return process_timed_out_text(program_display_name(request), seconds.str());
}

ProcessResult ChildProcess::wait() {
  if (waited_) throw ProcessError(ProcessErrorKind::Failed, PROCESS_ALREADY_WAITED_TEXT);
  // Set before waiting, so a wait that fails also uses up the single call.
  waited_ = true;
  try {
    return wait_impl();
  } catch (...) {
    end_after_failed_wait_impl();
    throw;
  }
}

void ChildProcess::terminate() noexcept {
  try {
    terminate_impl();
  } catch (...) {
    // A child that is already gone needs no ending.
  }
}

void ChildProcess::kill() noexcept {
  try {
    kill_impl();
  } catch (...) {
    // Same as terminate().
  }
}

bool ChildProcess::running() const noexcept {
  try {
    return running_impl();
  } catch (...) {
    return false;
  }
}

std::unique_ptr<ChildProcess> ProcessRunner::start(const ProcessRequest& request) {
  check_process_request(request);
  return start_impl(request);
}

ProcessResult ProcessRunner::run(const ProcessRequest& request) {
  // The temporary child lives until the end of the full expression, so it is destroyed only after
  // wait() has returned or thrown.
  return start(request)->wait();
}

void ProcessRunner::start_detached(const ProcessRequest& request) {
  check_process_request(request);
  start_detached_impl(request);
}

std::optional<std::filesystem::path> ProcessRunner::which(std::string_view name) const noexcept {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return which_impl(name);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quorix
