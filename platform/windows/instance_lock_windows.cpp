#include <windows.h>

#include "platform/instance_lock.h"
#include "platform/windows/basics/wide_text.h"

namespace quorix {

namespace {

// "pid\naddress\n", read through a handle that shares everything with the holder's.
std::string read_lock_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[512];
  DWORD got = 0;
  while (text.size() < 4096 && ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    text.append(buffer, got);
  CloseHandle(file);
  return text;
}

HANDLE as_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& dir)
    : path_(dir / INSTANCE_LOCK_FILE_NAME) {
  // Others may read it (a later start learns the holder there); nobody else may write it.
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    handle_ = reinterpret_cast<std::intptr_t>(file);
    write_content("");
    return;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION) {
    taken_ = true;
    reread_holder();
    return;
  }
  error_ = windows::error_text(code);
}

InstanceLock::~InstanceLock() {
  if (handle_ != NO_HANDLE) CloseHandle(as_handle(handle_));  // the lock goes with the handle
}

std::optional<long> InstanceLock::holder() const {
  if (!taken_) return std::nullopt;
  return holder_;
}

void InstanceLock::reread_holder() {
  if (!taken_) return;
  // The holder's handle lets nobody else write: its id and address are what it wrote.
  const std::string content = read_lock_file(path_);
  const std::size_t first = content.find('\n');
  if (first == std::string::npos) return;
  try {
    holder_ = std::stol(content.substr(0, first));
  } catch (const std::exception&) {
    holder_ = 0;
  }
  std::string address = content.substr(first + 1);
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  holder_address_ = address;
}

void InstanceLock::write_content(const std::string& address) {
  HANDLE file = as_handle(handle_);
  const std::string content = std::to_string(GetCurrentProcessId()) + "\n" + address + "\n";
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
  if (!SetEndOfFile(file)) return;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  FlushFileBuffers(file);
}

void InstanceLock::publish_address(const std::string& address) {
  if (held()) write_content(address);
}

bool InstanceLock::ask_holder_to_come_forward() const {
  // Browser mode has no window of its own to bring forward; the player opens the address again.
  return false;
}

}  // namespace quorix
