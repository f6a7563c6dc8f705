// quorix.exe started as a player starts it (no --browser): the desktop mode shows the real panel
// in the Edge named by QUORIX_EDGE (the stand-in), in the profile folder under the data folder,
// at the place window_config.json saved; the stand-in goes with the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/windows/desktop_mode.h"
#include "platform/test/recording_desktop_integration.h"
#include "platform/windows/basics/wide_text.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_windows_desktop/fake_edge_report.h"
#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using test::eventually;

TEST(DesktopMode, ThePanelOpensInEdgeAtTheSavedPlaceAndEdgeGoesWithTheProgram) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  test::TempDir dir;
  test::write_text(dir / "window_config.json",
                   R"({"width": 900, "height": 700, "x": 140, "y": 110})");
  SetEnvironmentVariableW(L"QUORIX_BASE_DIR", dir.path().c_str());
  SetEnvironmentVariableW(L"QUORIX_EDGE", test::wine_side_path(QUORIX_FAKE_EDGE).c_str());
  SetEnvironmentVariableW(L"QUORIX_UI", nullptr);
  std::wstring line = L"\"" + test::wine_side_path(QUORIX_PROGRAM) + L"\"";
  // Its output in a file, told when the test fails.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const fs::path output = dir / "sortie.txt";
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION program{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &program));
  CloseHandle(program.hThread);
  CloseHandle(out);
  SetEnvironmentVariableW(L"QUORIX_BASE_DIR", nullptr);
  SetEnvironmentVariableW(L"QUORIX_EDGE", nullptr);

  std::optional<test::FakeEdgeWindow> shown;
  const bool opened = eventually([&] {
    const std::vector<test::FakeEdgeWindow> windows = test::fake_edge_windows(dir / "webview");
    if (!windows.empty()) shown = windows.front();
    return shown.has_value();
  });
  RECT r{};
  if (opened) {
    EXPECT_EQ(shown->title, "Star Citizen — QUORIX");
    EXPECT_TRUE(eventually([&] {
      return GetWindowRect(shown->window, &r) && r.left == 140 && r.top == 110 &&
             r.right - r.left == 900 && r.bottom - r.top == 700;
    })) << r.left
        << "," << r.top << " " << r.right - r.left << "x" << r.bottom - r.top;
  }
  // The program ends (here cut short): Edge's processes end with it.
  TerminateProcess(program.hProcess, 0);
  WaitForSingleObject(program.hProcess, 30000);
  CloseHandle(program.hProcess);
  ASSERT_TRUE(opened) << "no window of the stand-in; the program said:\n"
                      << test::read_text(output);
  EXPECT_TRUE(eventually([&] { return !IsWindow(shown->window); }));
}

// Without Edge: the reason and the address's opening in the default browser, or, when that
// fails too, the address to open by hand.
TEST(DesktopMode, WithoutEdgeThePanelGoesToTheDefaultBrowserWithALine) {
  const std::string address = "http://127.0.0.1:41234/t/abc/";
  struct Case {
    const char* what;
    std::optional<std::string> open_error;
    const char* line;
  };
  for (const Case& c :
       {Case{"opened", std::nullopt,
             "QUORIX : Microsoft Edge est introuvable ; le panneau s'ouvre dans le navigateur par "
             "défaut.\n"},
        Case{"the opener fails", std::string("aucun navigateur"),
             "QUORIX : Microsoft Edge est introuvable ; le panneau s'ouvre dans le navigateur par "
             "défaut.\nQUORIX : le navigateur par défaut n'a pas pu être ouvert (aucun "
             "navigateur) : ouvre http://127.0.0.1:41234/t/abc/ à la main.\n"}}) {
    SCOPED_TRACE(c.what);
    RecordingDesktopIntegration desktop;
    desktop.set_open_error(c.open_error);
    std::ostringstream out;
    open_panel_in_default_browser(desktop, address, "Microsoft Edge est introuvable", out);
    EXPECT_EQ(out.str(), c.line);
    if (!c.open_error) {
      EXPECT_EQ(desktop.opened(), std::vector<std::string>{address});
    }
  }
}

}  // namespace
}  // namespace quorix
