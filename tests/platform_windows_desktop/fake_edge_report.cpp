/*
 * Turns the text lines a helper process leaves in its profile folder back into window handles,
 * process ids and titles, rereading the file from its start on each call; a file not yet written
 * gives an empty list.
 */
#include "tests/platform_windows_desktop/fake_edge_report.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/windows/basics/wide_text.h"

namespace quorix::test {

// Only a path starting with '/' changes: "/work/a" becomes "Z:\work\a", while a relative or empty
// one is just widened.
std::wstring wine_side_path(std::string path) {
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
  return windows::to_wide(path);
}

std::vector<FakeEdgeWindow> fake_edge_windows(const std::filesystem::path& user_data_dir) {
  std::vector<FakeEdgeWindow> found;
  std::ifstream in(user_data_dir / "fake_edge_windows.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    FakeEdgeWindow w;
    unsigned long long handle = 0;
    fields >> w.pid >> handle;
    // The title is the rest of the line, since it may hold spaces; skipping blanks first drops the
    // separator after the handle.
    std::getline(fields >> std::ws, w.title);
    w.window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    found.push_back(w);
  }
  return found;
}

std::vector<HWND> fake_edge_closed(const std::filesystem::path& user_data_dir) {
  std::vector<HWND> closed;
  std::ifstream in(user_data_dir / "fake_edge_closed.txt", std::ios::binary);
  unsigned long long handle = 0;
  while (in >> handle)
    closed.push_back(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)));
  return closed;
}

}  // namespace quorix::test
