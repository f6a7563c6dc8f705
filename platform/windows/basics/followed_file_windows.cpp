#include <windows.h>

#include <algorithm>

#include "platform/windows/basics/wide_text.h"
#include "support/followed_file.h"

namespace quorix {

namespace {

HANDLE handle_of(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

std::error_code FollowedFile::open(const std::filesystem::path& path) {
  close();
  // Every sharing right, delete included: the game may keep writing the log, rotate it or
  // delete it while it is followed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::error_code error = windows::last_error();
    // A folder cannot be opened this way at all: say what it is.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::make_error_code(std::errc::is_a_directory);
    }
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    return std::make_error_code(std::errc::is_a_directory);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
  return {};
}

void FollowedFile::close() noexcept {
  if (handle_ != NONE) CloseHandle(handle_of(handle_));
  handle_ = NONE;
}

std::uint64_t FollowedFile::seek_to_end(std::error_code& error) {
  error.clear();
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(handle_of(handle_), LARGE_INTEGER{}, &end, FILE_END)) {
    error = windows::last_error();
    return 0;
  }
  return static_cast<std::uint64_t>(end.QuadPart);
}

std::size_t FollowedFile::read(char* data, std::size_t size, std::error_code& error) {
  error.clear();
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_of(handle_), data, wanted, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    error = std::error_code(static_cast<int>(code), std::system_category());
    return 0;
  }
  return got;
}

bool FollowedFile::deleted() const {
  if (handle_ == NONE) return false;
  FILE_STANDARD_INFO info{};
  if (GetFileInformationByHandleEx(handle_of(handle_), FileStandardInfo, &info, sizeof info) &&
      (info.DeletePending || info.NumberOfLinks == 0)) {
    return true;
  }
  // Not every file system (nor Wine) says so through the handle: the file now at the path must
  // be the one that is open.
  BY_HANDLE_FILE_INFORMATION open_file{};
  if (!GetFileInformationByHandle(handle_of(handle_), &open_file)) return false;
  HANDLE current =
      CreateFileW(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (current == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Gone, or only its deletion pending.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_ACCESS_DENIED || code == ERROR_DELETE_PENDING;
  }
  BY_HANDLE_FILE_INFORMATION at_path{};
  const BOOL known = GetFileInformationByHandle(current, &at_path);
  CloseHandle(current);
  return known && (at_path.dwVolumeSerialNumber != open_file.dwVolumeSerialNumber ||
                   at_path.nFileIndexHigh != open_file.nFileIndexHigh ||
                   at_path.nFileIndexLow != open_file.nFileIndexLow);
}

}  // namespace quorix
