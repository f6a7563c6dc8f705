// The main window in Edge's app mode under Wine, with fake_edge.exe in Edge's place: the panel's
// address served by the loopback host, the window found by its process (or, after a hand-over
// to a running instance, by its title), the saved geometry applied and the player's changes
// saved through the main window's handlers, and the closing of the window, hidden to the tray or
// the end of the run. Also the page title the window is known by and the places Edge is looked
// for.
#include "platform/windows/edge_app_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/delayed_calls.h"
#include "app/main_window_events.h"
#include "app/window_geometry.h"
#include "platform/browser/loopback_host.h"
#include "platform/windows/basics/wide_text.h"
#include "platform/windows/edge_locator.h"
#include "support/clock.h"
#include "support/path_text.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_windows_desktop/fake_edge_report.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using windows::EdgeAppHost;
using windows::EdgeAppOptions;

constexpr const char* PAGE_TITLE = "Panneau d'essai — Hélène";

std::wstring fake_edge_path() {
  return test::wine_side_path(QUORIX_FAKE_EDGE);
}

WindowGeometry rect_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return WindowGeometry{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool same(const WindowGeometry& a, const WindowConfig& b) {
  return b.x && b.y && a.x == *b.x && a.y == *b.y && a.width == b.width && a.height == b.height;
}

// A panel page, its loopback host and the Edge host around it, run on a thread of the test.
class EdgeHostRun {
 public:
  explicit EdgeHostRun(const std::wstring& executable,
                       double window_wait_s = windows::EDGE_WINDOW_WAIT_S) {
    test::write_text(dir_ / "gui/index.html",
                     std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
                         PAGE_TITLE + "</title></head><body></body></html>");
    loopback_ = std::make_unique<LoopbackHost>(dir_ / "gui", dir_ / "tmp");
    EdgeAppOptions options;
    options.executable = fs::path(executable);
    options.user_data_dir = user_data_dir();
    options.address = loopback_->panel_address();
    options.window_title = windows::html_file_title(dir_ / "gui/index.html");
    options.window_wait_s = window_wait_s;
    options.on_unavailable = [this](const std::string& reason) {
      std::lock_guard lock(mutex_);
      unavailable_.push_back(reason);
    };
    host_ = std::make_unique<EdgeAppHost>(*loopback_, options);
  }

  ~EdgeHostRun() {
    window_.reset();
    host_->quit();
    if (runner_.joinable()) runner_.join();
  }

  fs::path base_dir() const { return dir_.path(); }
  fs::path user_data_dir() const { return dir_ / "webview"; }
  EdgeAppHost& host() { return *host_; }
  std::shared_ptr<WebViewWindow>& window() { return window_; }
  std::vector<std::string> unavailable() {
    std::lock_guard lock(mutex_);
    return unavailable_;
  }

  void open(const WindowConfig& config, WindowEvents events) {
    WindowOptions options;
    options.title = "Star Citizen — QUORIX";
    options.page = "index.html";
    options.width = config.width;
    options.height = config.height;
    options.x = config.x;
    options.y = config.y;
    options.hidden = true;
    window_ = host_->create_window(options, std::move(events));
    runner_ = std::thread([this] {
      host_->run();
      ran_out_ = true;
    });
  }
  bool run_ended() const { return ran_out_.load(); }

  HWND handle() {
    return window_ ? reinterpret_cast<HWND>(EdgeAppHost::native_handle_for_tests(*window_))
                   : nullptr;
  }

 private:
  test::TempDir dir_;
  std::unique_ptr<LoopbackHost> loopback_;
  std::unique_ptr<EdgeAppHost> host_;
  std::shared_ptr<WebViewWindow> window_;
  std::thread runner_;
  std::atomic<bool> ran_out_{false};
  std::mutex mutex_;
  std::vector<std::string> unavailable_;
};

// The main window's own handlers, saving into the run's data folder.
struct MainHandlers {
  SystemClock clock;
  ThreadDelayedCalls timers{clock};
  TrayState tray;
  std::shared_ptr<MainWindowHandlers> handlers;
  std::atomic<int> loads{0};
  std::atomic<int> closed{0};

  MainHandlers(const fs::path& base_dir, const WindowConfig& config) {
    MainWindowSetup setup;
    setup.config = config;
    setup.tray_state = &tray;
    setup.timers = &timers;
    setup.save = [base_dir](const Json& w, const Json& h, const Json& x, const Json& y) {
      save_window_config(base_dir, w, h, x, y);
    };
    handlers = MainWindowHandlers::create(std::move(setup));
  }
  WindowEvents events() {
    WindowEvents e = handlers->events();
    e.loaded = [this, first = e.loaded](WebViewWindow& w) {
      first(w);
      ++loads;
    };
    e.closed = [this, last = e.closed](WebViewWindow& w) {
      last(w);
      ++closed;
    };
    return e;
  }
};

// A visible top-level window with the page's title, of another program than the Edge started
// (another copy of this program, with its own Edge), on a thread of its own that answers its
// messages. Topmost, it comes first in the order windows are looked through.
class SameTitledWindow {
 public:
  SameTitledWindow() {
    thread_ = std::thread([this] {
      const HWND made =
          CreateWindowExW(WS_EX_TOPMOST, L"STATIC", windows::to_wide(PAGE_TITLE).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
      thread_id_ = GetCurrentThreadId();
      window_ = made;
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      if (made) DestroyWindow(made);
    });
    while (thread_id_ == 0) std::this_thread::yield();
  }
  ~SameTitledWindow() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND handle() const { return window_; }

 private:
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::thread thread_;
};

WindowConfig saved_at(int x, int y, int width, int height) {
  WindowConfig config;
  config.x = x;
  config.y = y;
  config.width = width;
  config.height = height;
  return config;
}

TEST(EdgeAppWindow, FoundByItsProcessPlacedAsSavedAndItsChangesAndClosingSaved) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  EdgeHostRun run(fake_edge_path());
  const WindowConfig config = saved_at(120, 90, 900, 700);
  MainHandlers main(run.base_dir(), config);
  run.open(config, main.events());
  main.handlers->attach(run.window());

  // The stand-in fetched the page at the address it was given and titled its window so; the
  // host took that window, the one of the process it started.
  ASSERT_TRUE(eventually([&] { return run.handle() != nullptr && main.loads > 0; }))
      << "no window found or page never loaded";
  const std::vector<test::FakeEdgeWindow> opened = test::fake_edge_windows(run.user_data_dir());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].title, PAGE_TITLE);
  EXPECT_EQ(run.handle(), opened[0].window);
  DWORD owner = 0;
  GetWindowThreadProcessId(run.handle(), &owner);
  EXPECT_EQ(owner, opened[0].pid);

  // The saved geometry is the window's: the first-show check finds nothing to correct.
  EXPECT_TRUE(same(rect_of(run.handle()), config));
  ASSERT_TRUE(eventually([&] { return !main.handlers->restoring(); }));

  // The player moves and resizes it (here, another program's SetWindowPos): saved.
  SetWindowPos(run.handle(), nullptr, 300, 200, 1000, 760, SWP_NOZORDER | SWP_NOACTIVATE);
  const WindowConfig moved = saved_at(300, 200, 1000, 760);
  EXPECT_TRUE(eventually([&] { return load_window_config(run.base_dir(), nullptr) == moved; }))
      << "the move never reached window_config.json";

  // Closed by the player with no tray icon: the geometry saved once more, the run over.
  SetWindowPos(run.handle(), nullptr, 260, 150, 980, 720, SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(
      eventually([&] { return run.window()->geometry() && run.window()->geometry()->x == 260; }));
  PostMessageW(run.handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return run.run_ended(); })) << "the run went on";
  EXPECT_EQ(main.closed.load(), 1);
  EXPECT_EQ(load_window_config(run.base_dir(), nullptr), saved_at(260, 150, 980, 720));
}

TEST(EdgeAppWindow, ClosedWithTheTrayActiveItComesBackOnShowAndTheQuitEntryEndsTheRun) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  EdgeHostRun run(fake_edge_path());
  const WindowConfig config = saved_at(200, 120, 880, 660);
  MainHandlers main(run.base_dir(), config);
  main.tray.active = true;
  run.open(config, main.events());
  main.handlers->attach(run.window());
  ASSERT_TRUE(eventually([&] { return run.handle() != nullptr && main.loads == 1; }));
  const HWND first = run.handle();

  // The close button with the tray icon there: Edge's window goes, the program stays.
  PostMessageW(first, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindow(first) && run.handle() == nullptr; }));
  EXPECT_FALSE(run.run_ended());
  EXPECT_EQ(main.closed.load(), 0);

  // "Afficher QUORIX": Edge again, at the place the window had, and the page loaded again.
  ASSERT_TRUE(run.window()->show());
  ASSERT_TRUE(eventually([&] { return run.handle() != nullptr && main.loads == 2; }))
      << "no second window";
  EXPECT_NE(run.handle(), first);
  EXPECT_TRUE(same(rect_of(run.handle()), config));

  // "Quitter": the closing path, then the window destroyed by the program.
  const HWND second = run.handle();
  main.tray.quitting = true;
  EXPECT_TRUE(main.handlers->on_closing(*run.window()));
  EXPECT_TRUE(run.window()->destroy());
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(eventually([&] { return run.run_ended(); }));
  EXPECT_EQ(main.closed.load(), 1);
}

// Edge may show the page from another process than the one started: a child of it, or the
// Edge already running on the same profile folder, to which the started one hands the address
// before it ends. Another program's window with the same title, there before the start, is
// never the one taken.
TEST(EdgeAppWindow, TheWindowOfAChildOrOfTheRunningInstanceIsFound) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  const SameTitledWindow other;
  ASSERT_NE(other.handle(), nullptr);
  struct Case {
    const char* what;
    bool resident_first;
    const wchar_t* mode;
  };
  for (const Case& c :
       {Case{"child process", false, L"child"}, Case{"running instance", true, L"resident"}}) {
    SCOPED_TRACE(c.what);
    EdgeHostRun run(fake_edge_path());
    PROCESS_INFORMATION resident{};
    if (c.resident_first) {
      SetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", L"resident");
      std::wstring line =
          L"\"" + fake_edge_path() + L"\" --user-data-dir=" + run.user_data_dir().wstring();
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &resident));
      CloseHandle(resident.hThread);
      // Ready once its instance window is there to take a hand-over.
      ASSERT_TRUE(eventually([&] {
        return FindWindowExW(HWND_MESSAGE, nullptr, L"QuorixFakeEdgeInstance",
                             run.user_data_dir().c_str()) != nullptr;
      }));
      SetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", nullptr);
    } else {
      SetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", c.mode);
    }
    const WindowConfig config = saved_at(150, 100, 900, 680);
    MainHandlers main(run.base_dir(), config);
    run.open(config, main.events());
    ASSERT_TRUE(eventually([&] { return run.handle() != nullptr; }));
    SetEnvironmentVariableW(L"QUORIX_FAKE_EDGE_MODE", nullptr);
    const std::vector<test::FakeEdgeWindow> opened = test::fake_edge_windows(run.user_data_dir());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(run.handle(), opened[0].window);
    if (c.resident_first) {
      EXPECT_EQ(opened[0].pid, resident.dwProcessId);
    }
    EXPECT_TRUE(eventually([&] { return same(rect_of(run.handle()), config); }));
    EXPECT_TRUE(run.window()->destroy());
    EXPECT_TRUE(eventually([&] { return run.run_ended(); }));
    if (c.resident_first) {
      TerminateProcess(resident.hProcess, 0);
      WaitForSingleObject(resident.hProcess, 10000);
      CloseHandle(resident.hProcess);
    }
  }
}

TEST(EdgeAppWindow, AProgramThatCannotStartIsReportedAndThePageStaysServed) {
  test::TempDir dir;
  EdgeHostRun run((dir / "absent\\msedge.exe").wstring());
  MainHandlers main(run.base_dir(), WindowConfig{});
  run.open(WindowConfig{}, main.events());
  ASSERT_TRUE(eventually([&] { return !run.unavailable().empty(); }));
  EXPECT_NE(run.unavailable()[0].find("Microsoft Edge n'a pas pu être lancé"), std::string::npos)
      << run.unavailable()[0];
  EXPECT_EQ(run.handle(), nullptr);
  EXPECT_FALSE(run.run_ended());
  EXPECT_TRUE(run.window()->destroy());
  EXPECT_TRUE(eventually([&] { return run.run_ended(); }));
}

// A window later than the wait is told once, and still taken when it comes; at the program's
// end it is closed as a window, not cut short.
TEST(EdgeAppWindow, AWindowLaterThanTheWaitIsToldOnceStillTakenAndClosedAtTheEnd) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  EdgeHostRun run(fake_edge_path(), 0.0);
  const WindowConfig config = saved_at(130, 95, 900, 690);
  MainHandlers main(run.base_dir(), config);
  run.open(config, main.events());
  ASSERT_TRUE(eventually([&] { return run.handle() != nullptr; }));
  EXPECT_TRUE(same(rect_of(run.handle()), config));
  ASSERT_EQ(run.unavailable().size(), 1u);
  EXPECT_NE(run.unavailable()[0].find("n'est pas apparue en 0 s"), std::string::npos)
      << run.unavailable()[0];

  // The program ends with the window open (its loop quit, the window let go): Edge closes its
  // window as the player would, rather than being ended with the job.
  const HWND window = run.handle();
  run.host().quit();
  run.window().reset();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(test::fake_edge_closed(run.user_data_dir()), std::vector<HWND>{window});
}

TEST(EdgeAppWindow, PageTitleAsABrowserShowsIt) {
  struct Case {
    const char* html;
    const char* title;
  };
  for (const Case& c : {
           Case{"<title>Star Citizen — QUORIX</title>", "Star Citizen — QUORIX"},
           Case{"<TITLE lang=\"fr\">\n  Star   Citizen\t— QUORIX \n</TITLE>",
                "Star Citizen — QUORIX"},
           Case{"<title>A &amp; B &lt;C&gt; &#233;t&#xE9; &quot;x&quot; &unknown;</title>",
                "A & B <C> été \"x\" &unknown;"},
           Case{"<titles>no</titles><title>yes</title>", "yes"},
           Case{"<html><body>no title</body></html>", ""},
       }) {
    EXPECT_EQ(windows::html_title(c.html), c.title) << c.html;
  }
}

TEST(EdgeLocator, PlacesInOrderAndTheOverrideAlone) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Env env;
    std::vector<std::string> app_paths;
    std::vector<std::string> expected;
  };
  const std::string tail = "\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::vector<Case> cases = {
      {"both Program Files, then App Paths (quoted, with a variable)",
       {{"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramFiles", "C:\\Program Files\\"},
        {"LOCALAPPDATA", "C:\\Users\\Hélène\\AppData\\Local"}},
       {"\"%LOCALAPPDATA%\\Edge\\msedge.exe\"", "relative\\msedge.exe", "C:\\x\\notes.txt"},
       {"C:\\Program Files (x86)" + tail, "C:\\Program Files" + tail,
        "C:\\Users\\Hélène\\AppData\\Local\\Edge\\msedge.exe"}},
      {"a relative Program Files is left out", {{"ProgramFiles", "Program Files"}}, {}, {}},
      {"the override alone",
       {{"QUORIX_EDGE", "D:\\Outils\\fake_edge.exe"}, {"ProgramFiles", "C:\\Program Files"}},
       {"C:\\Edge\\msedge.exe"},
       {"D:\\Outils\\fake_edge.exe"}},
      {"an override that names no program: none, never another copy",
       {{"QUORIX_EDGE", "fake_edge.exe"}, {"ProgramFiles", "C:\\Program Files"}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvGetter env = [&c](std::string_view name) -> std::optional<std::string> {
      for (const auto& [key, value] : c.env)
        if (key == name) return value;
      return std::nullopt;
    };
    std::vector<std::string> got;
    for (const fs::path& p : windows::edge_candidates(env, c.app_paths))
      got.push_back(path_to_utf8(p));
    EXPECT_EQ(got, c.expected);
  }

  // The first place holding a file wins; none: Edge is missing.
  test::TempDir dir;
  test::write_text(dir / "second\\msedge.exe", "MZ");
  const std::vector<fs::path> places = {dir / "first\\msedge.exe", dir / "second\\msedge.exe"};
  auto is_file = [](const fs::path& p) { return fs::is_regular_file(p); };
  EXPECT_EQ(windows::first_existing_edge(places, is_file), places[1]);
  EXPECT_EQ(windows::first_existing_edge({places[0]}, is_file), std::nullopt);
}

}  // namespace
}  // namespace quorix
