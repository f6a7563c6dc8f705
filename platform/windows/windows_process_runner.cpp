/*
 * Starts child processes with redirected standard streams, feeds and collects those streams with
 * overlapped pipe operations, and ends whole process trees through job objects. A start finds the
 * program, builds the child's ends of its streams, creates the child suspended, puts it in a job
 * and only then lets it run. The resulting child object does its pipe work on the thread that
 * waits, in one loop watching the process, the pipes and the deadline. Other threads may ask
 * whether it runs or end it, under a mutex that the loop also takes when it ends the tree.
 * Detached starts keep neither pipes nor a job.
 */
#include "platform/windows/windows_process_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cwctype>
#include <mutex>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/command_line.h"
#include "support/environment.h"
#include "support/path_text.h"

namespace quorix {

namespace {

using windows::to_utf8;
using windows::to_wide;

// Sole owner of a kernel handle, closed on destruction. It can be moved but not copied, so a
// handle is never closed twice.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  // The system's calls disagree on failure: CreateFileW gives INVALID_HANDLE_VALUE, CreateEventW
  // and CreateJobObjectW give null. Both become null here, so one test in operator bool covers
  // them.
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership without closing: the caller must close the handle or hand it to another
  // owner.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::string system_text(DWORD code) {
  return windows::error_text(code);
}

// Keeps "program not found" apart from other failures even when the file vanishes between the
// search and the start.
ProcessError start_error(const ProcessRequest& request, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    return program_not_found_error(request);
  return cannot_start_error(request, system_text(code));
}

ProcessError pipe_error(DWORD code) {
  return ProcessError(ProcessErrorKind::CannotStart,
                      "Impossible de créer un tube pour un processus : " + system_text(code));
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A folder bearing the wanted name does not count, nor does a path whose attributes cannot be
// read.
bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The colon counts as well, so "C:tool.exe" is taken as a path and is not looked up in PATH.
bool has_separator(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || name.find(':') != name.npos;
}

// A bare name, with ".exe" or ".com" added when it has no extension of its own.
std::optional<std::filesystem::path> search_path(std::string_view name) {
  const std::filesystem::path wanted = path_from_utf8(name);
  std::vector<std::wstring> extensions;
  // "tool.exe" is tried as written; "tool" is tried as "tool.exe", then "tool.com", in one folder
  // before the next folder is looked at.
  if (wanted.has_extension()) {
    extensions.push_back(L"");
  } else {
    extensions = {L".exe", L".com"};
  }
  const std::optional<std::string> variable = environment_variable("PATH");
  std::wstring dirs = to_wide(variable.value_or(""));
  std::size_t begin = 0;
  // The bound is inclusive so that the last entry needs no closing semicolon. For "a;b" the
  // entries start at 0 and 2, then begin becomes 4, past the size of 3, and the loop ends. An
  // empty PATH gives one empty entry, which is skipped.
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(L';', begin);
    if (end == std::wstring::npos) end = dirs.size();
    std::wstring dir = dirs.substr(begin, end - begin);
    // Quotes around an entry are allowed in PATH; an empty entry would be the working folder.
    dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
    if (!dir.empty()) {
      for (const std::wstring& extension : extensions) {
        std::filesystem::path candidate = std::filesystem::path(dir) / wanted;
        candidate += extension;
        if (is_file(candidate)) return candidate;
      }
    }
    begin = end + 1;
  }
  return std::nullopt;
}

// A bare name goes to the PATH search alone; a name with a separator is tried only at that place,
// made absolute against the current folder, first as written and then with the two extensions. The
// absolute form matters because the child may be given another working folder.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (!has_separator(name)) return search_path(name);
  std::filesystem::path path = path_from_utf8(name);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute;
  if (is_file(path)) return path;
  if (!path.has_extension()) {
    for (const wchar_t* extension : {L".exe", L".com"}) {
      std::filesystem::path candidate = path;
      candidate += extension;
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// Needs a non-empty argv. The path found here is what CreateProcessW is given as the program, so
// the system does no search of its own.
std::filesystem::path program_path(const ProcessRequest& request) {
  const auto found = find_program(request.argv.front());
  if (!found) throw program_not_found_error(request);
  // Windows runs batch files through cmd.exe, which reads the command line by other quoting rules
  // than ordinary programs. Lower case makes "RUN.BAT" match too.
  const std::wstring extension = lower(found->extension().wstring());
  if (extension == L".bat" || extension == L".cmd") {
    throw ProcessError(ProcessErrorKind::CannotStart,
                       "Fichier de commandes refusé : « " + program_display_name(request) + " »");
  }
  return *found;
}

// An empty folder means that the child takes over this program's own. The error_code form does not
// throw, so a folder that cannot be examined is reported like a missing one.
void check_working_dir(const ProcessRequest& request) {
  if (request.working_dir.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_directory(request.working_dir, error)) {
    throw ProcessError(ProcessErrorKind::CannotStart,
                       "Dossier de travail introuvable pour « " + program_display_name(request) +
                           " » : " + path_to_utf8(request.working_dir));
  }
}

// An ordinal comparison does not depend on the user's language settings; TRUE makes it ignore
// case, so "Path" equals "PATH".
bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program's environment with the request's variables set; names compare without regard
// to letter case, as Windows does.
std::wstring environment_block(const ProcessRequest& request) {
  std::vector<std::pair<std::wstring, std::wstring>> replaced;
  for (const auto& [name, value] : request.environment) {
    replaced.emplace_back(to_wide(name), to_wide(value));
  }
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    // The system's block is a run of null-terminated strings closed by an empty one, so stepping
    // by length plus one reaches the next entry.
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Entries such as "=C:=C:\dir" (the drive's working folder) begin with '='.
      const std::size_t equals = text.find(L'=', 1);
      // Searching from index 1 gives "=C:" as the name for "=C:=C:\dir", where the second '=' is
      // at index 3; a search from 0 would give an empty name.
      const std::wstring name = text.substr(0, equals);
      const bool overridden = std::any_of(replaced.begin(), replaced.end(), [&](const auto& pair) {
        return same_name(pair.first, name);
      });
      if (!overridden) {
        block += text;
        block += L'\0';
      }
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : replaced) {
    block += name + L"=" + value;
    block += L'\0';
  }
  // The additional null closes the block; without it the system would read on past the last
  // variable.
  block += L'\0';
  return block;
}

// Numbers the pipes of this process, so that two made within the same clock tick still get
// different names. Atomic, so the numbering itself needs no lock.
std::atomic<unsigned long> pipe_counter{0};

// Our end of a named pipe (overlapped) and the child's end (plain, inheritable by the child).
struct PipePair {
  UniqueHandle ours;
  UniqueHandle childs;
};

// Named pipes are used because the anonymous ones of CreatePipe do not support overlapped
// operations. Process 4120's first pipe is named "quorix-4120-1-" followed by the tick count.
PipePair make_pipe(bool child_writes) {
  const std::wstring name = L"\\\\.\\pipe\\quorix-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(++pipe_counter) + L"-" +
                            std::to_wstring(GetTickCount64());
  // The direction is seen from our end: inbound when the child writes, outbound when it reads.
  const DWORD direction = child_writes ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  // FIRST_PIPE_INSTANCE makes the creation fail if the name already exists, and the limit of one
  // instance leaves room for no second one. The null security attributes keep our end from being
  // inherited; a child holding a copy of it could keep the pipe from closing.
  UniqueHandle ours(CreateNamedPipeW(
      name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!ours) throw pipe_error(GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Opening the name at once connects the pipe, so no ConnectNamedPipe call is needed. If it
  // fails, `ours` closes itself during the throw.
  UniqueHandle childs(CreateFileW(name.c_str(), child_writes ? GENERIC_WRITE : GENERIC_READ, 0,
                                  &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!childs) throw pipe_error(GetLastError());
  return PipePair{std::move(ours), std::move(childs)};
}

// Stands in for a stream that is not piped: a child reading from it meets the end of input at
// once, and what it writes is dropped. The handle is inheritable, like a pipe's child end.
UniqueHandle null_device(bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle device(CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device) throw pipe_error(GetLastError());
  return device;
}

// Handles made inheritable for one child stay so only between their creation and the child's
// start; the starts are serialised so that no other child is started in between, on systems
// where the handle list below is not honoured.
std::mutex& start_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct Started {
  UniqueHandle process;
  UniqueHandle thread;
};

// Starts the child suspended, with exactly `handles` inherited.
Started create_process(const ProcessRequest& request, const std::filesystem::path& program,
                       HANDLE input, HANDLE output, HANDLE errors, DWORD extra_flags) {
  std::vector<std::wstring> wide_argv;
  for (const std::string& arg : request.argv) wide_argv.push_back(to_wide(arg));
  std::wstring line = windows::command_line(wide_argv);
  std::wstring environment = environment_block(request);
  const std::wstring working_dir = request.working_dir.wstring();

  // With merged errors both streams share one handle, which is listed once. The attribute list
  // keeps a pointer to this array, so the vector must stay alive and unchanged until the process
  // is created.
  std::vector<HANDLE> handles = {input, output};
  if (errors != output) handles.push_back(errors);
  SIZE_T size = 0;
  // This first call fails by design and only reports the size needed for one attribute; the second
  // one fills the storage.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    throw start_error(request, GetLastError());
  }
  // Declared after `storage` and `handles`, so it is destroyed before them, while the memory that
  // the list uses still exists.
  struct AttributesGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributesGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    throw start_error(request, GetLastError());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = errors;
  startup.lpAttributeList = attributes;
  DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | extra_flags;
  if (request.hidden) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it.
  // Inheritance must be TRUE for the handle list to work; the list then narrows it to the handles
  // named above.
  const BOOL created = CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
      working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info);
  if (!created) throw start_error(request, GetLastError());
  return Started{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)};
}

// May return an empty handle; the child then runs without a job, and ending it reaches that
// process alone.
UniqueHandle make_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last handle to the job ends the processes still in it, which also covers this
  // program stopping without running its destructors.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

constexpr DWORD KILLED_EXIT_CODE = 1;
// How long the pipes may stay silent after the child's exit before reading stops.
constexpr DWORD QUIET_AFTER_EXIT_MS = 100;
constexpr std::size_t IO_BYTES = 65536;

// One of our pipe ends with its pending overlapped operation.
struct Stream {
  UniqueHandle handle;
  UniqueHandle event;
  OVERLAPPED overlapped{};
  std::vector<char> buffer;
  bool pending = false;

  void open(UniqueHandle pipe) {
    handle = std::move(pipe);
    // Manual reset, so a completion stays visible to later waits until the next operation resets
    // the event.
    event = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    buffer.resize(IO_BYTES);
  }
  bool is_open() const { return static_cast<bool>(handle); }
  // Stops what is pending and closes our end.
  void close() {
    // CancelIoEx only asks for the cancellation. The blocking GetOverlappedResult waits until the
    // system has let go of the buffer; freeing it sooner could let a late completion write into
    // released memory.
    if (pending) {
      CancelIoEx(handle.get(), &overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(handle.get(), &overlapped, &ignored, TRUE);
      pending = false;
    }
    handle.reset();
  }
};

class WindowsChild final : public ChildProcess {
 public:
  // A null pipe leaves its stream closed, and the loops below pass over closed streams, so
  // uncaptured output needs no case of its own.
  WindowsChild(UniqueHandle process, UniqueHandle job, UniqueHandle input, UniqueHandle output,
               UniqueHandle errors, const ProcessRequest& request)
      : process_(std::move(process)), job_(std::move(job)), settings_(request) {
    if (input) input_.open(std::move(input));
    if (output) output_.open(std::move(output));
    if (errors) errors_.open(std::move(errors));
  }

  ~WindowsChild() override {
    {
      std::lock_guard lock(mutex_);
      if (running_locked()) end_tree_locked();
    }
    input_.close();
    output_.close();
    errors_.close();
    // Closing the job ends whatever of the tree is left (kill-on-close).
  }

 protected:
  ProcessResult wait_impl() override { return wait_loop(); }

  // Leaves killed_ alone, since nobody asked for this ending. After a timeout the child is already
  // gone and nothing is done.
  void end_after_failed_wait_impl() override {
    std::lock_guard lock(mutex_);
    if (running_locked()) end_tree_locked();
  }

  void terminate_impl() override { end_from_outside(); }
  void kill_impl() override { end_from_outside(); }

  bool running_impl() const override {
    std::lock_guard lock(mutex_);
    return running_locked();
  }

 private:
  using SteadyClock = std::chrono::steady_clock;

  // A wait of zero only looks: the process handle becomes signalled when the process ends, so a
  // timeout means that it still runs. The caller holds mutex_.
  bool running_locked() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

  // killed_ is set only if the child was still running, so one that had finished by itself is not
  // reported as killed. A waiting thread needs no separate signal: the end of the process wakes
  // it.
  void end_from_outside() {
    std::lock_guard lock(mutex_);
    if (!running_locked()) return;
    killed_ = true;
    end_tree_locked();
  }

  // The job ends the child and every process it started; without a job, the child alone.
  void end_tree_locked() {
    // If the job cannot be ended, the child itself is still ended directly.
    if (!(job_ && TerminateJobObject(job_.get(), KILLED_EXIT_CODE))) {
      TerminateProcess(process_.get(), KILLED_EXIT_CODE);
    }
  }

  // Starts reads until one is left pending; what comes at once is handed over. Closes the
  // stream at its end.
  void read_some(Stream& stream, bool from_stdout, ProcessResult& result) {
    while (stream.is_open() && !stream.pending) {
      // The event and the OVERLAPPED are reused, so both are cleared before each read; a signal
      // left from the last one would look like a completion.
      ResetEvent(stream.event.get());
      stream.overlapped = OVERLAPPED{};
      stream.overlapped.hEvent = stream.event.get();
      DWORD got = 0;
      if (ReadFile(stream.handle.get(), stream.buffer.data(), static_cast<DWORD>(IO_BYTES), &got,
                   &stream.overlapped)) {
        // Done at once: the completion is also posted, but nothing waits for it.
        if (got > 0)
          settings_.output.take(from_stdout, std::string_view(stream.buffer.data(), got), result);
        if (got == 0) stream.close();
        continue;
      }
      const DWORD code = GetLastError();
      if (code == ERROR_IO_PENDING) {
        stream.pending = true;
        return;
      }
      stream.close();  // ERROR_BROKEN_PIPE: the child side is closed
    }
  }

  // Collects a read that has completed, then starts the next ones.
  void finish_read(Stream& stream, bool from_stdout, ProcessResult& result) {
    // May be called after any wake-up, whichever handle caused it: a stream with nothing pending,
    // or whose read is still under way, is left as it is. Any other failure closes the stream.
    if (!stream.pending) return;
    DWORD got = 0;
    if (!GetOverlappedResult(stream.handle.get(), &stream.overlapped, &got, FALSE)) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) return;
      stream.pending = false;
      stream.close();
      return;
    }
    stream.pending = false;
    if (got > 0)
      settings_.output.take(from_stdout, std::string_view(stream.buffer.data(), got), result);
    read_some(stream, from_stdout, result);
  }

  // Sends the input in pieces of at most IO_BYTES until one is left pending: 150000 bytes go as
  // 65536, 65536 and 18928. Closing the pipe afterwards is what tells the child that its input has
  // ended; an empty text closes it at once.
  void write_some() {
    while (input_.is_open() && !input_.pending) {
      if (stdin_written_ >= settings_.stdin_text.size()) {
        input_.close();  // the end of the input
        return;
      }
      const std::size_t size = std::min(IO_BYTES, settings_.stdin_text.size() - stdin_written_);
      std::copy_n(settings_.stdin_text.data() + stdin_written_, size, input_.buffer.data());
      ResetEvent(input_.event.get());
      input_.overlapped = OVERLAPPED{};
      input_.overlapped.hEvent = input_.event.get();
      DWORD put = 0;
      if (WriteFile(input_.handle.get(), input_.buffer.data(), static_cast<DWORD>(size), &put,
                    &input_.overlapped)) {
        // Advances by what was taken, not by what was offered, so the next piece starts at the
        // first unsent byte.
        stdin_written_ += put;
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING) {
        input_.pending = true;
        return;
      }
      input_.close();  // the child closed its input: what it did not read, it does not want
    }
  }

  // The counterpart of finish_read: counts the completed piece, then offers the next. Until then
  // write_some leaves the buffer alone, because the system may still be reading it.
  void finish_write() {
    if (!input_.pending) return;
    DWORD put = 0;
    if (!GetOverlappedResult(input_.handle.get(), &input_.overlapped, &put, FALSE)) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) return;
      input_.pending = false;
      input_.close();
      return;
    }
    input_.pending = false;
    stdin_written_ += put;
    write_some();
  }

  // What the child wrote before it ended is in the pipes; the reads end with the stream once
  // every writer has closed it. A process the child left behind may still hold a pipe open:
  // after a short quiet time (and at most a second in all), what is there is what is kept.
  void drain_after_exit(ProcessResult& result) {
    const auto give_up = SteadyClock::now() + std::chrono::seconds(1);
    while (SteadyClock::now() < give_up) {
      HANDLE events[2];
      DWORD count = 0;
      for (Stream* stream : {&output_, &errors_}) {
        if (stream->is_open() && stream->pending) events[count++] = stream->event.get();
      }
      // No read is pending any more: each captured stream has reached its end.
      if (count == 0) return;
      // A left-behind process that writes every 50 ms never lets this wait run out; the one-second
      // limit of the loop stops the reading then.
      if (WaitForMultipleObjects(count, events, FALSE, QUIET_AFTER_EXIT_MS) == WAIT_TIMEOUT) return;
      finish_read(output_, true, result);
      finish_read(errors_, false, result);
    }
  }

  // Input and both outputs advance in the same loop. Writing all the input first could block for
  // ever: the child may stop reading while it waits for someone to empty its full output pipe.
  ProcessResult wait_loop() {
    ProcessResult result;
    const std::optional<SteadyClock::time_point> deadline = settings_.deadline_from_now();
    // The first operations start before the first wait, since only pending ones contribute an
    // event to it.
    write_some();
    read_some(output_, true, result);
    read_some(errors_, false, result);

    while (true) {
      // Room for the process and three streams. The set is rebuilt on each turn because streams
      // close and operations complete.
      HANDLE waits[4];
      DWORD count = 0;
      waits[count++] = process_.get();
      for (Stream* stream : {&input_, &output_, &errors_}) {
        if (stream->is_open() && stream->pending) waits[count++] = stream->event.get();
      }
      DWORD wait_ms = INFINITE;
      if (deadline) {
        const auto left = std::chrono::duration<double, std::milli>(*deadline - SteadyClock::now());
        // Rounded up, so 0.4 ms left waits 1 ms instead of spinning with waits of zero; a deadline
        // already past gives 0.
        wait_ms = static_cast<DWORD>(std::max(0.0, std::ceil(left.count())));
      }
      const DWORD ready = WaitForMultipleObjects(count, waits, FALSE, wait_ms);
      if (ready == WAIT_FAILED) {
        throw ProcessError(ProcessErrorKind::Failed,
                           "Attente d'un processus impossible : " + system_text(GetLastError()));
      }
      // The index of the handle that woke the wait is not used: several may be ready at once, so
      // each stream checks its own operation.
      finish_write();
      finish_read(output_, true, result);
      finish_read(errors_, false, result);

      // Looked at before the deadline, so a child that ends just as time runs out gives its result
      // rather than a timeout.
      if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
        drain_after_exit(result);
        break;
      }
      if (deadline && SteadyClock::now() >= *deadline) {
        {
          std::lock_guard lock(mutex_);
          end_tree_locked();
        }
        // Termination is only requested above; this waits until the process has really ended
        // before the error leaves.
        WaitForSingleObject(process_.get(), INFINITE);
        throw ProcessError(ProcessErrorKind::TimedOut, settings_.timeout_text);
      }
    }
    input_.close();
    output_.close();
    errors_.close();
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    std::lock_guard lock(mutex_);
    // Windows codes are unsigned 32-bit values, so large ones turn negative: 0xC0000005 becomes
    // -1073741819.
    result.exit_code = static_cast<int>(code);
    result.killed = killed_;
    return result;
  }

  // Both handles stay the same for the object's whole life, so the waiting thread can use them
  // without the mutex.
  const UniqueHandle process_;
  const UniqueHandle job_;
  // The streams are not guarded by mutex_: only the waiting thread and the destructor touch them,
  // so the object must not be destroyed during a wait.
  Stream input_;
  Stream output_;
  Stream errors_;
  const ChildSettings settings_;
  std::size_t stdin_written_ = 0;

  mutable std::mutex mutex_;  // guards killed_ and every ending of the tree
  bool killed_ = false;
};

}  // namespace

// The program and the folder are checked before any handle is made, so these common mistakes get
// their own messages.
std::unique_ptr<ChildProcess> WindowsProcessRunner::start_impl(const ProcessRequest& request) {
  const std::filesystem::path program = program_path(request);
  check_working_dir(request);

  UniqueHandle job = make_job();
  Started started;
  UniqueHandle input_ours, output_ours, errors_ours;
  {
    // Declared before the child's ends, so the lock is released after they are closed: no other
    // start can run while inheritable copies exist. Our own ends live outside the block and
    // survive it.
    std::lock_guard lock(start_mutex());
    UniqueHandle input_child, output_child, errors_child;
    if (request.stdin_text) {
      PipePair pipe = make_pipe(/*child_writes=*/false);
      input_ours = std::move(pipe.ours);
      input_child = std::move(pipe.childs);
    } else {
      input_child = null_device(false);
    }
    if (request.stdout_mode == ProcessOutput::Capture) {
      PipePair pipe = make_pipe(/*child_writes=*/true);
      output_ours = std::move(pipe.ours);
      output_child = std::move(pipe.childs);
    } else {
      output_child = null_device(true);
    }
    HANDLE errors_handle = nullptr;
    if (request.stderr_mode == ProcessOutput::Capture) {
      PipePair pipe = make_pipe(/*child_writes=*/true);
      errors_ours = std::move(pipe.ours);
      errors_child = std::move(pipe.childs);
      errors_handle = errors_child.get();
    } else if (request.stderr_mode == ProcessOutput::MergeIntoStdout) {
      // Both streams write into one pipe, in the order in which the child writes. errors_ours
      // stays empty, so all the text arrives as standard output.
      errors_handle = output_child.get();
    } else {
      errors_child = null_device(true);
      errors_handle = errors_child.get();
    }
    started =
        create_process(request, program, input_child.get(), output_child.get(), errors_handle, 0);
    // The child ends close here: our reads see the end of a stream when the child closes it.
  }
  // In its job before it runs its first instruction, so nothing it starts escapes.
  if (job && !AssignProcessToJobObject(job.get(), started.process.get())) job.reset();
  ResumeThread(started.thread.get());
  return std::make_unique<WindowsChild>(std::move(started.process), std::move(job),
                                        std::move(input_ours), std::move(output_ours),
                                        std::move(errors_ours), request);
}

// Gives the child null devices and no job of ours, and keeps no object for it. Closing our two
// handles on return does not end it; it goes on by itself.
void WindowsProcessRunner::start_detached_impl(const ProcessRequest& request) {
  const std::filesystem::path program = program_path(request);
  check_working_dir(request);
  Started started;
  {
    std::lock_guard lock(start_mutex());
    UniqueHandle input = null_device(false);
    UniqueHandle output = null_device(true);
    try {
      // The first try asks to leave any job this program runs in, so that the child can outlive
      // it. The new process group keeps a Ctrl+C typed for this program from reaching it.
      started = create_process(request, program, input.get(), output.get(), output.get(),
                               CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB);
    } catch (const ProcessError& error) {
      if (error.kind() != ProcessErrorKind::CannotStart) throw;
      // This program's own job forbids leaving it: the server then lives as long as the job.
      started = create_process(request, program, input.get(), output.get(), output.get(),
                               CREATE_NEW_PROCESS_GROUP);
    }
  }
  ResumeThread(started.thread.get());
}

// Uses the same search as the starts, but does not refuse batch files: a name found here can still
// be rejected by program_path.
std::optional<std::filesystem::path> WindowsProcessRunner::which_impl(std::string_view name) const {
  return find_program(name);
}

}  // namespace quorix
