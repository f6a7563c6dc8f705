/*
 * Flushes a saved file through a short-lived handle of its own and turns a failed opening or flush
 * into a FileError with the file's name and the system's reason; the folder flush does nothing.
 */
#include "platform/windows/windows_file_sync.h"

#include <windows.h>

#include "platform/windows/basics/wide_text.h"
#include "support/json_file.h"
#include "support/path_text.h"

namespace quorix {

void WindowsFileSync::flush_file_impl(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw FileError("impossible d'ouvrir « " + path_to_utf8(file) +
                    " » pour l'écrire sur le disque : " + windows::error_text(GetLastError()));
  }
  const BOOL flushed = FlushFileBuffers(handle);
  // Read before CloseHandle, which may change the thread's last error; the handle is closed on
  // both outcomes before a failure is thrown.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!flushed) {
    throw FileError("écriture sur le disque de « " + path_to_utf8(file) +
                    " » impossible : " + windows::error_text(error));
  }
}

void WindowsFileSync::flush_folder_impl(const std::filesystem::path&) {
  // The rename itself was written through (replace_file).
}

}  // namespace quorix
