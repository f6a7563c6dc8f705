#include "platform/windows/edge_app_window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/command_line.h"
#include "support/path_text.h"

namespace quorix::windows {

namespace {

using EdgeSteady = std::chrono::steady_clock;

void append_utf8(std::string& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string edge_lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Decodes one entity at `text[at]` ('&'); appends it and returns the length read, or 0 when it
// is no entity (the '&' is then kept as it is).
std::size_t decode_html_entity(const std::string& text, std::size_t at, std::string& out) {
  const std::size_t end = text.find(';', at);
  if (end == std::string::npos || end - at > 10) return 0;
  const std::string name = text.substr(at + 1, end - at - 1);
  static const std::pair<const char*, const char*> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [entity, value] : named) {
    if (name == entity) {
      out += value;
      return end - at + 1;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char* stop = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
    if (stop == nullptr || *stop != '\0') return 0;
    append_utf8(out, code);
    return end - at + 1;
  }
  return 0;
}

bool edge_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::string html_title(const std::string& html) {
  const std::string lower = edge_lower_ascii(html);
  std::size_t open = lower.find("<title");
  while (open != std::string::npos && open + 6 < lower.size() && lower[open + 6] != '>' &&
         !edge_is_space(lower[open + 6]))
    open = lower.find("<title", open + 6);
  if (open == std::string::npos) return {};
  const std::size_t start = lower.find('>', open);
  if (start == std::string::npos) return {};
  const std::size_t stop = lower.find("</title", start);
  const std::string raw =
      html.substr(start + 1, stop == std::string::npos ? std::string::npos : stop - start - 1);
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      if (const std::size_t used = decode_html_entity(raw, i, decoded)) {
        i += used - 1;
        continue;
      }
    }
    decoded += raw[i];
  }
  std::string title;
  bool space = false;
  for (char c : decoded) {
    if (edge_is_space(c)) {
      space = !title.empty();
      continue;
    }
    if (space) title += ' ';
    space = false;
    title += c;
  }
  return title;
}

std::string html_file_title(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return html_title(text.str());
}

namespace {

// One Edge window around the panel's page (see the header). Its state is under mutex_; the
// handlers run without it.
class EdgeAppWindow final : public WebViewWindow {
 public:
  EdgeAppWindow(const EdgeAppOptions& options, const WindowOptions& window_options,
                WindowEvents events, std::function<void()> on_ended)
      : options_(options), events_(std::move(events)), on_ended_(std::move(on_ended)) {
    wanted_ = WindowGeometry{window_options.x.value_or(0), window_options.y.value_or(0),
                             window_options.width, window_options.height};
    wanted_position_ = window_options.x.has_value() && window_options.y.has_value();
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }

  ~EdgeAppWindow() override {
    stop_ = true;
    if (wake_) SetEvent(wake_);
    if (watcher_.joinable()) {
      if (watcher_.get_id() == std::this_thread::get_id())
        watcher_.detach();
      else
        watcher_.join();
    }
    // The program ends with the window still open (the console's Ctrl+C): Edge closes it as
    // the player would, rather than being cut short by the job, so that it does not offer to
    // restore a crashed session at its next start. No handler runs any more.
    if (hwnd_ && !destroying_) close_and_wait(hwnd_);
    if (process_) CloseHandle(process_);
    // Whatever of Edge's processes is still there ends with the job.
    if (job_) CloseHandle(job_);
    if (wake_) CloseHandle(wake_);
  }

  void attach_inner(std::shared_ptr<WebViewWindow> inner) {
    std::lock_guard lock(mutex_);
    inner_ = std::move(inner);
  }

  void start() {
    watcher_ = std::thread([this] { watch(); });
    launch();
  }

  // The page (re)loaded in Edge.
  void page_loaded() {
    if (!events_.loaded) return;
    try {
      events_.loaded(*this);
    } catch (...) {
    }
  }

  // The page's window on the wrapped host is gone: the window is closed for good.
  void page_closed() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      launching_ = false;
    }
    if (events_.closed) {
      try {
        events_.closed(*this);
      } catch (...) {
      }
    }
    if (on_ended_) on_ended_();
  }

  HWND handle() {
    std::lock_guard lock(mutex_);
    return hwnd_;
  }

 protected:
  void evaluate_js_impl(std::string_view script) override {
    if (auto inner = inner_window()) inner->evaluate_js(script);
  }

  std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) override {
    auto inner = inner_window();
    if (!inner) throw std::runtime_error("la fenêtre est fermée");
    DialogOutcome outcome = inner->file_dialog(request);
    if (outcome.failed()) throw std::runtime_error(outcome.error);
    return outcome.paths;
  }

  std::string describe_dialog_file_impl(DialogKind kind, const std::string& path) const override {
    std::shared_ptr<WebViewWindow> inner;
    {
      std::lock_guard lock(mutex_);
      inner = inner_;
    }
    return inner ? inner->describe_dialog_file(kind, path) : path;
  }

  void show_impl() override {
    HWND window = nullptr;
    bool start_again = false;
    {
      std::lock_guard lock(mutex_);
      require_open_locked();
      window = hwnd_;
      // Closed by the player while the program stayed (the tray): Edge is started again.
      start_again = window == nullptr && !launching_;
    }
    if (window) {
      ShowWindowAsync(window, SW_SHOW);
      SetForegroundWindow(window);
    } else if (start_again) {
      launch();
    }
  }

  void hide_impl() override {
    HWND window = open_handle();
    if (window) ShowWindowAsync(window, SW_HIDE);
  }

  void restore_impl() override {
    HWND window = open_handle();
    if (window && (IsIconic(window) || IsZoomed(window))) ShowWindowAsync(window, SW_RESTORE);
  }

  void resize_impl(int width, int height) override {
    if (width <= 0 || height <= 0) throw std::invalid_argument("taille de fenêtre invalide");
    place(0, 0, width, height, SWP_NOMOVE);
  }

  void move_impl(int x, int y) override {
    // The main window's correction divides the saved position by the primary display's scale
    // before it calls here; the window itself takes physical pixels.
    const double scale = options_.move_scale ? options_.move_scale() : 1.0;
    const double factor = scale > 0 ? scale : 1.0;
    place(static_cast<int>(std::lround(x * factor)), static_cast<int>(std::lround(y * factor)), 0,
          0, SWP_NOSIZE);
  }

  void destroy_impl() override {
    HWND window = nullptr;
    std::shared_ptr<WebViewWindow> inner;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || destroying_) throw std::runtime_error("la fenêtre est déjà fermée");
      destroying_ = true;
      launching_ = false;
      window = hwnd_;
      inner = inner_;
    }
    // Edge closes its window as when the player does; what is left of it after that ends with
    // the job.
    if (window) close_and_wait(window);
    if (inner) {
      try {
        inner->destroy();
      } catch (...) {
      }
    }
    page_closed();
  }

  std::optional<WindowGeometry> geometry_impl() override {
    HWND window = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return std::nullopt;
      window = hwnd_;
      // Gone (closed by the player) or minimised: the last place it had on the screen.
      if (!window) return seen_;
    }
    const std::optional<WindowGeometry> now = IsIconic(window) ? std::nullopt : read_rect(window);
    std::lock_guard lock(mutex_);
    // What was answered here is what the closing handler gets once the window is gone, even
    // when the watcher thread had not read that place yet (its reads of a window closed right
    // after a move come too late).
    if (now) seen_ = now;
    return seen_;
  }

  void start_native_drag_impl() override {
    throw std::runtime_error("la fenêtre de Microsoft Edge se déplace par sa barre de titre");
  }

 private:
  static void close_and_wait(HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    const auto deadline = EdgeSteady::now() + std::chrono::duration<double>(EDGE_CLOSE_WAIT_S);
    while (IsWindow(window) && EdgeSteady::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The size (`keep` SWP_NOMOVE) or the place (SWP_NOSIZE) wanted: kept for a window not found
  // yet, given at once to the one there is.
  void place(int x, int y, int width, int height, UINT keep) {
    HWND window = nullptr;
    {
      std::lock_guard lock(mutex_);
      require_open_locked();
      if (keep == SWP_NOSIZE) {
        wanted_.x = x;
        wanted_.y = y;
        wanted_position_ = true;
      } else {
        wanted_.width = width;
        wanted_.height = height;
      }
      window = hwnd_;
    }
    if (window && !SetWindowPos(window, nullptr, x, y, width, height,
                                keep | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS))
      throw std::runtime_error(error_text(GetLastError()));
  }

  static std::optional<WindowGeometry> read_rect(HWND window) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return std::nullopt;
    return WindowGeometry{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }

  std::shared_ptr<WebViewWindow> inner_window() {
    std::lock_guard lock(mutex_);
    return inner_;
  }

  void require_open_locked() const {
    if (closed_ || destroying_) throw std::runtime_error("la fenêtre est fermée");
  }

  HWND open_handle() {
    std::lock_guard lock(mutex_);
    require_open_locked();
    return hwnd_;
  }

  void report_unavailable(const std::string& reason) {
    if (!options_.on_unavailable) return;
    try {
      options_.on_unavailable(reason);
    } catch (...) {
    }
  }

  // Starts Edge on the panel's address, inside the window's job.
  void launch() {
    const std::vector<std::wstring> argv = {
        options_.executable.wstring(), L"--app=" + to_wide(options_.address),
        L"--user-data-dir=" + options_.user_data_dir.wstring(), L"--no-first-run"};
    std::wstring line = command_line(argv);
    std::string failure;
    // Read before taking the lock: the titles of this program's own windows are asked of
    // their threads.
    std::vector<HWND> shown_before = titled_windows();
    {
      std::lock_guard lock(mutex_);
      if (closed_ || destroying_ || launching_) return;
      if (!job_) {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_) {
          JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
          limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
          SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        }
      }
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION info{};
      if (!CreateProcessW(options_.executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
        failure = "Microsoft Edge n'a pas pu être lancé (« " + path_to_utf8(options_.executable) +
                  " ») : " + error_text(GetLastError());
      } else {
        if (job_) AssignProcessToJobObject(job_, info.hProcess);
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        if (process_) CloseHandle(process_);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
        launching_ = true;
        told_late_ = false;
        shown_before_ = std::move(shown_before);
        launched_at_ = EdgeSteady::now();
      }
    }
    if (!failure.empty()) {
      report_unavailable(failure);
      return;
    }
    SetEvent(wake_);
  }

  // The processes of the job (Edge and its children), the started one first.
  std::vector<DWORD> own_processes(HANDLE job, DWORD started) {
    std::vector<DWORD> ids = {started};
    if (!job) return ids;
    constexpr DWORD MAX_IDS = 512;
    std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                      MAX_IDS * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(buffer.size()), nullptr)) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
    }
    return ids;
  }

  static bool job_has_processes(HANDLE job) {
    if (!job) return false;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info),
                                   nullptr))
      return false;
    return info.ActiveProcesses > 0;
  }

  struct WindowSearch {
    std::wstring title;
    std::vector<DWORD> processes;
    std::vector<HWND> shown_before;  // titled so before the start: not the one it shows
    std::vector<HWND> titled;        // every window with the title, in z-order
    HWND by_process = nullptr;
    HWND by_title = nullptr;
  };

  static BOOL CALLBACK consider_window(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    const int length = GetWindowTextLengthW(window);
    if (length != static_cast<int>(search->title.size())) return TRUE;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    if (text != search->title) return TRUE;
    search->titled.push_back(window);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    for (DWORD id : search->processes) {
      if (id == owner) {
        search->by_process = window;
        return FALSE;
      }
    }
    // Another program's window may bear the same title (another copy of this program, with its
    // own Edge): the one taken by title alone is one that came after the start.
    if (!search->by_title && std::find(search->shown_before.begin(), search->shown_before.end(),
                                       window) == search->shown_before.end())
      search->by_title = window;
    return TRUE;
  }

  // The windows showing the page's title now, whichever their program.
  std::vector<HWND> titled_windows() const {
    WindowSearch search;
    search.title = to_wide(options_.window_title);
    EnumWindows(&EdgeAppWindow::consider_window, reinterpret_cast<LPARAM>(&search));
    return search.titled;
  }

  // The window of the started Edge or of its children; when they are all gone (Edge handed
  // the address over to its running instance), the one with the page's title.
  HWND find_window(HANDLE job, HANDLE process, DWORD started, std::vector<HWND> shown_before) {
    WindowSearch search;
    search.title = to_wide(options_.window_title);
    search.processes = own_processes(job, started);
    search.shown_before = std::move(shown_before);
    EnumWindows(&EdgeAppWindow::consider_window, reinterpret_cast<LPARAM>(&search));
    if (search.by_process) return search.by_process;
    const bool started_ended = process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (started_ended && !job_has_processes(job)) return search.by_title;
    return nullptr;
  }

  static thread_local EdgeAppWindow* watched_;

  static void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                    LONG child, DWORD, DWORD) {
    EdgeAppWindow* self = watched_;
    if (!self || object != OBJID_WINDOW || child != CHILDID_SELF) return;
    if (window != self->handle()) return;
    if (event == EVENT_OBJECT_DESTROY)
      self->window_gone();
    else
      self->location_changed(window);
  }

  void watch() {
    watched_ = this;
    while (!stop_) {
      MsgWaitForMultipleObjects(1, &wake_, FALSE, static_cast<DWORD>(EDGE_WATCH_TICK_S * 1000),
                                QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (!stop_) step();
    }
    unhook();
    watched_ = nullptr;
  }

  void step() {
    HWND window = nullptr;
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    DWORD started = 0;
    std::vector<HWND> shown_before;
    bool waited_too_long = false;
    {
      std::lock_guard lock(mutex_);
      window = hwnd_;
      if (!window) {
        if (!launching_) return;
        job = job_;
        process = process_;
        started = pid_;
        shown_before = shown_before_;
        waited_too_long = EdgeSteady::now() - launched_at_ >
                          std::chrono::duration<double>(options_.window_wait_s);
      }
    }
    if (window) {
      // The hooks tell at once; each tick also looks, for what a system did not tell (Wine
      // reports no moves of another process's window, for one).
      if (!IsWindow(window))
        window_gone();
      else
        location_changed(window);
      return;
    }
    if (HWND found = find_window(job, process, started, std::move(shown_before))) {
      adopt(found);
      return;
    }
    if (!waited_too_long) return;
    // Told once. A slow Edge that is still running may show its window later: it is taken
    // then; one that has ended is looked for no more.
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      tell = !told_late_;
      told_late_ = true;
      const bool ended = process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
      if (ended && !job_has_processes(job)) launching_ = false;
    }
    if (tell)
      report_unavailable("la fenêtre de Microsoft Edge n'est pas apparue en " +
                         std::to_string(static_cast<int>(options_.window_wait_s)) + " s");
  }

  // The window is ours from now on: the wanted geometry first, then its events.
  void adopt(HWND window) {
    WindowGeometry wanted;
    bool position = false;
    {
      std::lock_guard lock(mutex_);
      wanted = wanted_;
      position = wanted_position_;
    }
    // Edge may bring the window back as it last was (maximised): the saved place wins.
    if (IsZoomed(window) || IsIconic(window)) ShowWindow(window, SW_RESTORE);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!position) flags |= SWP_NOMOVE;
    SetWindowPos(window, nullptr, wanted.x, wanted.y, wanted.width, wanted.height, flags);
    const std::optional<WindowGeometry> now = read_rect(window);
    {
      std::lock_guard lock(mutex_);
      hwnd_ = window;
      launching_ = false;
      last_ = now;
      seen_ = now;
      zoomed_ = IsZoomed(window) != FALSE;
    }
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    hooks_[0] = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_LOCATIONCHANGE, nullptr,
                                &EdgeAppWindow::on_win_event, owner, 0, WINEVENT_OUTOFCONTEXT);
    hooks_[1] = SetWinEventHook(EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND, nullptr,
                                &EdgeAppWindow::on_win_event, owner, 0, WINEVENT_OUTOFCONTEXT);
  }

  void unhook() {
    for (HWINEVENTHOOK& hook : hooks_) {
      if (hook) UnhookWinEvent(hook);
      hook = nullptr;
    }
  }

  void location_changed(HWND window) {
    if (IsIconic(window)) return;  // a minimised window sits far off the screen
    std::optional<WindowGeometry> now = read_rect(window);
    if (!now) return;
    const bool zoomed = IsZoomed(window) != FALSE;
    bool resized = false;
    bool moved = false;
    bool maximized = false;
    {
      std::lock_guard lock(mutex_);
      resized = !last_ || last_->width != now->width || last_->height != now->height;
      moved = !last_ || last_->x != now->x || last_->y != now->y;
      maximized = zoomed && !zoomed_;
      zoomed_ = zoomed;
      last_ = now;
      seen_ = now;
    }
    try {
      if (maximized && events_.maximized) events_.maximized(*this);
      if (resized && events_.resized) events_.resized(*this, now->width, now->height);
      if (moved && events_.moved) events_.moved(*this, now->x, now->y);
    } catch (...) {
    }
  }

  // Edge's window is gone. Unless the program closed it, the player did: the closing handler
  // decides whether the program goes on (the page stays served) or the window is closed for
  // good.
  void window_gone() {
    {
      std::lock_guard lock(mutex_);
      if (!hwnd_) return;
      hwnd_ = nullptr;
      if (destroying_ || closed_) return;
    }
    unhook();
    bool close = true;
    if (events_.closing) {
      try {
        close = events_.closing(*this);
      } catch (...) {
        close = true;
      }
    }
    if (!close) return;
    std::shared_ptr<WebViewWindow> inner;
    {
      std::lock_guard lock(mutex_);
      if (destroying_ || closed_) return;
      destroying_ = true;
      inner = inner_;
    }
    if (inner) {
      try {
        inner->destroy();
      } catch (...) {
      }
    }
    page_closed();
  }

  const EdgeAppOptions options_;
  const WindowEvents events_;
  const std::function<void()> on_ended_;
  HANDLE wake_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
  HWINEVENTHOOK hooks_[2] = {nullptr, nullptr};  // the watcher thread's

  mutable std::mutex mutex_;
  std::shared_ptr<WebViewWindow> inner_;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool launching_ = false;
  bool told_late_ = false;          // the wait for this start's window was told to be over
  std::vector<HWND> shown_before_;  // the windows with the page's title before this start
  EdgeSteady::time_point launched_at_;
  HWND hwnd_ = nullptr;
  WindowGeometry wanted_;
  bool wanted_position_ = false;
  std::optional<WindowGeometry> last_;  // the place the events were last told of
  std::optional<WindowGeometry> seen_;  // the last place read, by the watcher or geometry()
  bool zoomed_ = false;
  bool destroying_ = false;
  bool closed_ = false;
};

thread_local EdgeAppWindow* EdgeAppWindow::watched_ = nullptr;

}  // namespace

EdgeAppHost::EdgeAppHost(WebViewHost& inner, EdgeAppOptions options)
    : inner_(inner), options_(std::move(options)) {}

EdgeAppHost::~EdgeAppHost() = default;

std::uintptr_t EdgeAppHost::native_handle_for_tests(WebViewWindow& window) {
  auto* edge = dynamic_cast<EdgeAppWindow*>(&window);
  return edge ? reinterpret_cast<std::uintptr_t>(edge->handle()) : 0;
}

std::shared_ptr<WebViewWindow> EdgeAppHost::create_window_impl(const WindowOptions& options,
                                                               WindowEvents events) {
  inner_.set_bridge(bridge());
  bool in_edge = false;
  for (const std::string& page : options_.pages) in_edge = in_edge || page == options.page;
  if (!in_edge) return inner_.create_window(options, std::move(events));

  auto window = std::make_shared<EdgeAppWindow>(options_, options, std::move(events),
                                                [this] { window_ended(); });
  std::weak_ptr<EdgeAppWindow> weak = window;
  WindowEvents page_events;
  page_events.loaded = [weak](WebViewWindow&) {
    if (auto self = weak.lock()) self->page_loaded();
  };
  page_events.closed = [weak](WebViewWindow&) {
    if (auto self = weak.lock()) self->page_closed();
  };
  window->attach_inner(inner_.create_window(options, std::move(page_events)));
  {
    std::lock_guard lock(mutex_);
    ++open_windows_;
  }
  window->start();
  return window;
}

void EdgeAppHost::window_ended() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --open_windows_ == 0;
  }
  // The program ends with its main window, as with a window of its own.
  if (last) inner_.quit();
}

void EdgeAppHost::run_impl() {
  inner_.run();
}

void EdgeAppHost::quit_impl() {
  inner_.quit();
}

}  // namespace quorix::windows
