/*
 * Runs other programs, either watched through a PosixChild or detached. A watched start resolves
 * the program, lists the descriptor changes for posix_spawn and hands the parent's pipe ends to
 * the child object, whose wait loop feeds the input, collects the output and enforces the
 * deadline. Other threads may signal or query the child meanwhile; a mutex and the reaped flag
 * keep signals from reaching a process number that is no longer ours. A detached start forks twice
 * and learns through a pipe whether the exec succeeded.
 */
#include "platform/linux/process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/unique_fd.h"

extern char** environ;

namespace quorix {

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// Both ends are close-on-exec, so a program started at the same time by another thread does not
// inherit them and hold the stream open.
Pipe make_pipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    int error = errno;
    throw ProcessError(ProcessErrorKind::CannotStart,
                       "Impossible de créer un tube pour un processus : " + errno_text(error));
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Keeps the other status flags. The two ends of a pipe have separate flags, so the child's end
// stays blocking.
void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Strings for the C interfaces: the pointers stay valid as long as the object lives.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> items) : items_(std::move(items)) {
    // Pointers are taken only once the strings are in their final place, since moving a short
    // string can move its characters. The closing null pointer marks the end for exec.
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// Inherited variables come first, without those the request sets. With LANG=C inherited and LANG
// set to fr in the request, the child gets only LANG=fr; LANGUAGE is left alone because whole
// names are compared.
std::vector<std::string> child_environment(const ProcessRequest& request) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::any_of(request.environment.begin(), request.environment.end(),
                                [&](const auto& pair) { return pair.first == name; });
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : request.environment) out.push_back(name + "=" + value);
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // A folder can pass the X_OK test too, hence the check for a regular file.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A name with a slash is tested as it stands and never searched for. Otherwise the first
// executable match wins: "/a::/b" tries /a, skips the empty entry, then tries /b. The fallback
// list serves only when PATH is unset; an empty PATH finds nothing.
std::optional<std::filesystem::path> search_path(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (is_executable_file(path)) return std::filesystem::path(path);
    return std::nullopt;
  }
  const char* variable = std::getenv("PATH");
  std::string_view dirs = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry would mean the working folder, which depends on who runs the program.
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (is_executable_file(candidate)) return std::filesystem::path(candidate);
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

ProcessError start_error(const ProcessRequest& request, int error) {
  if (error == ENOENT || error == ENOTDIR) return program_not_found_error(request);
  return cannot_start_error(request, errno_text(error));
}

// The file to execute: a name is looked up on PATH; a relative path is taken from the
// program's working folder even when the child starts elsewhere.
std::string program_path(const ProcessRequest& request) {
  // Needs a non-empty argv.
  const std::string& program = request.argv.front();
  if (program.find('/') == std::string::npos) {
    auto found = search_path(program);
    if (!found) throw program_not_found_error(request);
    return found->string();
  }
  std::error_code error;
  auto absolute = std::filesystem::absolute(program, error);
  // If no absolute path can be formed, the path is used as given.
  return error ? program : absolute.string();
}

// Tested before the start because a failed chdir in the child would give the same ENOENT that
// start_error reports as a missing program.
void check_working_dir(const ProcessRequest& request) {
  if (request.working_dir.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_directory(request.working_dir, error)) {
    throw ProcessError(ProcessErrorKind::CannotStart, "Dossier de travail introuvable pour « " +
                                                          program_display_name(request) +
                                                          " » : " + request.working_dir.string());
  }
}

// write() that cannot raise SIGPIPE: the signal is blocked on this thread for the call, and a
// SIGPIPE the call caused is taken back before unblocking.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set;
  sigset_t previous;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &previous);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was already pending belongs to someone else and must not be consumed below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !was_pending) {
    timespec no_wait{0, 0};
    sigtimedwait(&pipe_set, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Callers tell a full pipe from a closed one by errno, which the signal calls may have changed.
  errno = error;
  return written;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    // The child starts with no signal blocked and with default actions. Blocked and ignored
    // signals would otherwise survive the exec.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    // Group 0 means a new group numbered like the child, which is what lets signal_locked reach
    // its descendants through -pid_.
    posix_spawnattr_setpgroup(&attributes_, 0);
    // Each setting above takes effect only if its flag is given here.
    posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// One thread waits and alone uses the pipes and the input position, without the mutex. Signals,
// exit tests and collection go through the mutex, since terminate, kill and running can come from
// other threads.
class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output, UniqueFd errors,
             const ProcessRequest& request)
      : pid_(pid),
        pidfd_(std::move(pidfd)),
        input_(std::move(input)),
        output_(std::move(output)),
        errors_(std::move(errors)),
        settings_(request) {}

  ~PosixChild() override {
    std::lock_guard lock(mutex_);
    // A child still uncollected is killed and waited for, so that neither a running process nor a
    // zombie outlives the object.
    if (!reaped_) {
      signal_locked(SIGKILL);
      reap_locked();
    }
  }

 protected:
  ProcessResult wait_impl() override { return wait_loop(); }

  void end_after_failed_wait_impl() override {
    std::lock_guard lock(mutex_);
    // A wait that timed out has already collected the child; other failures have not.
    if (!reaped_) {
      signal_locked(SIGKILL);
      reap_locked();
    }
  }

  void terminate_impl() override { signal_from_outside(SIGTERM); }
  void kill_impl() override { signal_from_outside(SIGKILL); }

  bool running_impl() const override {
    std::lock_guard lock(mutex_);
    return !reaped_ && !exited_locked();
  }

 private:
  using SteadyClock = std::chrono::steady_clock;

  void signal_from_outside(int signal_number) {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    // Records that an end was asked for, by either signal, even if the child then exits by itself.
    killed_ = true;
    signal_locked(signal_number);
  }

  // Until the child is collected its number cannot go to another process, so signalling it
  // (and its group, which bears its number) cannot hit a stranger.
  void signal_locked(int signal_number) {
    ::kill(-pid_, signal_number);
    ::kill(pid_, signal_number);  // in case it left its group
  }

  bool exited_locked() const {
    siginfo_t info{};
    // WNOWAIT leaves the ended child uncollected, so its number stays reserved and its status is
    // still there for reap_locked. With WNOHANG, a running child gives success and leaves si_pid
    // at 0.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      // ECHILD means there is no such child left to wait for, which counts as ended.
      return errno == ECHILD;
    }
    return info.si_pid != 0;
  }

  // Blocks until the child ends, so it is called after SIGKILL or once the exit was seen. An exit
  // with status 3 gives 3; death by SIGKILL gives -9.
  void reap_locked() {
    int status = 0;
    pid_t got = -1;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    // Set even when waitpid failed: the number may no longer be ours, so no signal may follow.
    reaped_ = true;
    if (got < 0) {
      exit_code_ = -1;  // collected by someone else: the status is lost
    } else if (WIFEXITED(status)) {
      exit_code_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      exit_code_ = -WTERMSIG(status);
    }
  }

  // Reads what is there; closes the descriptor at the end of the stream or on an error.
  void read_some(UniqueFd& fd, bool from_stdout, ProcessResult& result, int rounds) {
    char buffer[65536];
    // The limit keeps one busy stream from starving the other or delaying the deadline test. The
    // final drain allows 1024 rounds of up to 64 KiB, 64 MiB in all, so a surviving writer cannot
    // hold it forever.
    for (int i = 0; i < rounds && fd.valid(); ++i) {
      ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        settings_.output.take(from_stdout, std::string_view(buffer, static_cast<size_t>(got)),
                              result);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Empty for now: the descriptor stays open for the next poll.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();
    }
  }

  void write_some() {
    // The position survives between calls. If a pipe accepts 65536 of 100000 bytes, this returns
    // on EAGAIN and the next call sends the other 34464.
    while (input_.valid() && stdin_written_ < settings_.stdin_text.size()) {
      ssize_t put =
          write_without_sigpipe(input_.get(), settings_.stdin_text.data() + stdin_written_,
                                settings_.stdin_text.size() - stdin_written_);
      if (put > 0) {
        stdin_written_ += static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      input_.reset();  // the child closed its input: what it did not read, it does not want
    }
    // Closing after the last byte gives the child its end of input.
    input_.reset();
  }

  ProcessResult wait_loop() {
    ProcessResult result;
    const std::optional<SteadyClock::time_point> deadline = settings_.deadline_from_now();
    // The read and write loops stop on EAGAIN; a blocking descriptor would hang them past the
    // deadline.
    for (UniqueFd* fd : {&input_, &output_, &errors_}) {
      if (fd->valid()) set_nonblocking(fd->get());
    }
    if (input_.valid() && settings_.stdin_text.empty()) input_.reset();

    bool exited = false;
    while (true) {
      pollfd fds[4];
      int count = 0;
      int input_index = -1, output_index = -1, errors_index = -1, pidfd_index = -1;
      auto add = [&](const UniqueFd& fd, short events, int& index) {
        // A closed stream is left out and its index stays -1, which `has` reads as no event.
        if (!fd.valid()) return;
        index = count;
        fds[count++] = pollfd{fd.get(), events, 0};
      };
      add(input_, POLLOUT, input_index);
      add(output_, POLLIN, output_index);
      add(errors_, POLLIN, errors_index);
      add(pidfd_, POLLIN, pidfd_index);

      // Without a process descriptor, the end of the child is looked for now and then.
      int wait_ms = pidfd_.valid() ? -1 : 20;
      if (deadline) {
        auto left = std::chrono::duration<double, std::milli>(*deadline - SteadyClock::now());
        // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning on zero. A deadline
        // already past gives 0.
        int left_ms = std::max(0, static_cast<int>(std::ceil(left.count())));
        wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
      }
      int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
      if (ready < 0 && errno != EINTR) {
        int error = errno;
        throw ProcessError(ProcessErrorKind::Failed,
                           "Attente d'un processus impossible : " + errno_text(error));
      }
      // Any event counts, not only the one asked for: a hang-up must lead to the read or write
      // that closes the descriptor, or poll would return at once forever.
      auto has = [&](int index) { return ready > 0 && index >= 0 && fds[index].revents != 0; };
      if (has(input_index)) write_some();
      if (has(output_index)) read_some(output_, true, result, 1);
      if (has(errors_index)) read_some(errors_, false, result, 1);
      if (pidfd_.valid()) {
        exited = has(pidfd_index);
      } else {
        std::lock_guard lock(mutex_);
        exited = exited_locked();
      }

      if (exited) {
        // What the child wrote before it ended is in the pipes; a process it left behind may
        // still hold them open, so read what is there and stop.
        read_some(output_, true, result, 1024);
        read_some(errors_, false, result, 1024);
        break;
      }
      // Tested after the exit, so a child seen to have ended by the deadline still gives its
      // result.
      if (deadline && SteadyClock::now() >= *deadline) {
        {
          std::lock_guard lock(mutex_);
          // Killing and collecting under one lock leaves no gap in which another thread could
          // signal a collected child.
          signal_locked(SIGKILL);
          reap_locked();
        }
        throw ProcessError(ProcessErrorKind::TimedOut, settings_.timeout_text);
      }
    }
    input_.reset();
    output_.reset();
    errors_.reset();
    std::lock_guard lock(mutex_);
    reap_locked();
    result.exit_code = exit_code_;
    result.killed = killed_;
    return result;
  }

  const pid_t pid_;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd errors_;
  const ChildSettings settings_;
  std::size_t stdin_written_ = 0;

  mutable std::mutex mutex_;  // guards the fields below and every signal sent to the child
  bool reaped_ = false;
  bool killed_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<ChildProcess> PosixProcessRunner::start_impl(const ProcessRequest& request) {
  const std::string path = program_path(request);
  check_working_dir(request);
  CStrings argv(request.argv);
  CStrings envp(child_environment(request));

  FileActions actions;
  Pipe input, output, errors;
  // No text at all gives the child /dev/null; an empty text gives a pipe that the wait closes at
  // once.
  const bool pipe_stdin = request.stdin_text.has_value();
  const bool pipe_stdout = request.stdout_mode == ProcessOutput::Capture;
  const bool pipe_stderr = request.stderr_mode == ProcessOutput::Capture;
  if (pipe_stdin) {
    input = make_pipe();
    // The copy made by dup2 is not close-on-exec, so it survives while the original closes.
    posix_spawn_file_actions_adddup2(actions.get(), input.read_end.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  if (pipe_stdout) {
    output = make_pipe();
    posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  if (pipe_stderr) {
    errors = make_pipe();
    posix_spawn_file_actions_adddup2(actions.get(), errors.write_end.get(), 2);
  } else if (request.stderr_mode == ProcessOutput::MergeIntoStdout) {
    // Must come after descriptor 1 is set up, since the actions run in order: stderr then follows
    // stdout to the pipe or to /dev/null.
    posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  // Comes after the copies, whose sources are numbered in this range.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (!request.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir.c_str());
  }

  SpawnAttributes attributes;
  pid_t pid = -1;
  int error =
      ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) throw start_error(request, error);

  // A process descriptor tells when the child ends without polling; older kernels lack it.
  // (Called directly: the C library's wrapper is missing from some of its versions.)
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Only the parent's ends move into the child object. The child's ends close with the local pipes
  // on return; a write end kept here would prevent the end of the output from ever being seen.
  return std::make_unique<PosixChild>(pid, std::move(pidfd), std::move(input.write_end),
                                      std::move(output.read_end), std::move(errors.read_end),
                                      request);
}

// The strings, pointer arrays and signal sets are built before the fork, because allocating memory
// is not allowed between it and the exec. The middle process exits at once, so the program is no
// longer our child and need not be collected here.
void PosixProcessRunner::start_detached_impl(const ProcessRequest& request) {
  const std::string path = program_path(request);
  check_working_dir(request);
  CStrings argv(request.argv);
  CStrings envp(child_environment(request));
  const std::string working_dir = request.working_dir.string();
  UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.valid()) throw start_error(request, errno);
  // The grandchild reports a failed start here; a successful exec closes it (close-on-exec).
  Pipe report = make_pipe();
  sigset_t no_signals;
  sigemptyset(&no_signals);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);

  pid_t middle = ::fork();
  if (middle < 0) throw start_error(request, errno);
  if (middle == 0) {
    // The program has other threads: only async-signal-safe calls until exec.
    auto fail = [&](int child_error) {
      [[maybe_unused]] ssize_t ignored =
          ::write(report.write_end.get(), &child_error, sizeof child_error);
      ::_exit(127);
    };
    ::setsid();
    // The session leader is the middle process, so the grandchild cannot acquire a controlling
    // terminal by opening one.
    pid_t grandchild = ::fork();
    if (grandchild < 0) fail(errno);
    if (grandchild > 0) ::_exit(0);
    ::dup2(null_device.get(), 0);
    ::dup2(null_device.get(), 1);
    ::dup2(null_device.get(), 2);
    if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) fail(errno);
    // Ignored signals stay ignored across exec unless they are reset.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP) {
        ::sigaction(signal_number, &default_action, nullptr);
      }
    }
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path.c_str(), argv.data(), envp.data());
    // Reached only if execve failed. The descriptors were merely marked to close on exec, so the
    // report pipe is still open.
    fail(errno);
  }
  // With our own write end open, the read below would never see the end of the pipe.
  report.write_end.reset();
  int status = 0;
  // Short wait: the middle process ends right after its fork, and collecting it leaves no zombie.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got = -1;
  do {
    got = ::read(report.read_end.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  // A successful exec closes the pipe and the read gives 0 bytes; a whole int is the errno of the
  // step that failed.
  if (got == static_cast<ssize_t>(sizeof child_error)) throw start_error(request, child_error);
}

std::optional<std::filesystem::path> PosixProcessRunner::which_impl(std::string_view name) const {
  return search_path(name);
}

}  // namespace quorix
