#pragma once
// A client of the test's X server that looks at the program's windows as a user's desktop
// would: finds a top-level window by its title, tells whether it is shown, asks it to close
// (the title bar's close button), and can act as an XEmbed system tray. Kept apart
// from the test files: the X headers' macros clash with the test framework.
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace quorix::test {

class XClient {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // A top-level window whose title (_NET_WM_NAME, else WM_NAME) is `title`, mapped or not.
  std::optional<unsigned long> find_window(const std::string& title);
  bool is_viewable(unsigned long window);
  // Sends WM_DELETE_WINDOW, as a window manager does for the close button.
  void ask_to_close(unsigned long window);
  // Owns _NET_SYSTEM_TRAY_S0 from now on, as a panel showing status icons does.
  void become_system_tray();
  // Whether a status icon asked this tray to dock it (_NET_SYSTEM_TRAY_OPCODE) since the last
  // call: the program's tray icon has started.
  bool dock_requested();

 private:
  Display* display_ = nullptr;
  unsigned long tray_window_ = 0;
  bool docked_ = false;
};

}  // namespace quorix::test
