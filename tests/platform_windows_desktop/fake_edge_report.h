#pragma once
// What the tests read of fake_edge.exe: its path as Wine sees it, and the windows it opened, from
// the lines it writes into its profile folder ("<pid> <hwnd> <title>" per window, "<hwnd>" per
// window closed).
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorix::test {

// A path of this side ("/work/...") as a Windows program reads it (drive Z:).
std::wstring wine_side_path(std::string path);

struct FakeEdgeWindow {
  DWORD pid = 0;
  HWND window = nullptr;
  std::string title;
};

// In the order they were opened; none before the first.
std::vector<FakeEdgeWindow> fake_edge_windows(const std::filesystem::path& user_data_dir);
// The windows it closed as windows close (WM_DESTROY), not ended with its process.
std::vector<HWND> fake_edge_closed(const std::filesystem::path& user_data_dir);

}  // namespace quorix::test
