#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/windows/basics/wide_text.h"
#include "support/os_files.h"

namespace quorix {

namespace {

std::error_code error_of(DWORD code) {
  return std::error_code(static_cast<int>(code), std::system_category());
}

// A virus scanner, an indexer or a reader of the old file may hold it for a moment without
// letting it be replaced.
bool is_passing_conflict(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

constexpr int REPLACE_ATTEMPTS = 20;
constexpr auto REPLACE_PAUSE = std::chrono::milliseconds(50);

}  // namespace

std::error_code create_new_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      return std::make_error_code(std::errc::file_exists);
    }
    return error_of(code);
  }
  CloseHandle(file);
  return {};
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The new name is on disk when the call returns; the content was flushed before by the save's
  // FileSync (platform/windows/windows_file_sync.h).
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < REPLACE_ATTEMPTS; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    code = GetLastError();
    if (!is_passing_conflict(code)) break;
    std::this_thread::sleep_for(REPLACE_PAUSE);
  }
  return error_of(code);
}

std::error_code link_without_copy(const std::filesystem::path& target,
                                  const std::filesystem::path& link) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    if (ec) return ec;
    if (!CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) return windows::last_error();
    return {};
  }
  if (!fs::create_directory(link, ec))
    return ec ? ec : std::make_error_code(std::errc::file_exists);
  for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
    if (const std::error_code inner = link_without_copy(it->path(), link / it->path().filename())) {
      return inner;
    }
  }
  return ec;
}

}  // namespace quorix
