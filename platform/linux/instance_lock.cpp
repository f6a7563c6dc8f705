/*
 * Takes a whole-file record lock in the given folder and uses the file's text to pass on an
 * address. The constructor ends in one of three ways: lock held, lock taken by another process, or
 * an error text. The holder rewrites the file through write_content, while a later start reads it
 * with reread_holder and can signal the process that the kernel named.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/come_forward_signal.h"

namespace quorix {

namespace {

// The whole file, write-locked.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 reaches to the end of the file however much it grows.
  lock.l_len = 0;
  return lock;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n = 0;
  off_t offset = 0;
  while ((n = ::pread(fd, buffer, sizeof(buffer), offset)) > 0 && text.size() < 4096) {
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace

int come_forward_signal() {
  // SIGRTMIN may be a run-time value in the C library, so this is a function and not a constant.
  return SIGRTMIN + 3;
}

InstanceLock::InstanceLock(const std::filesystem::path& dir)
    : path_(dir / INSTANCE_LOCK_FILE_NAME) {
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  struct flock lock = whole_file(F_WRLCK);
  // Does not wait. A record lock is dropped when its process closes any descriptor of the file, so
  // nothing else in this process may open and close it.
  if (::fcntl(fd, F_SETLK, &lock) == 0) {
    handle_ = fd;
    write_content("");
    return;
  }
  if (errno != EACCES && errno != EAGAIN) {
    error_ = std::strerror(errno);
    ::close(fd);
    return;
  }
  // Kept open: the holder's address is read through it.
  handle_ = fd;
  taken_ = true;
  struct flock probe = whole_file(F_WRLCK);
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0)
    holder_ = probe.l_pid;  // else taken, by whom the kernel does not say
  reread_holder();
}

void InstanceLock::reread_holder() {
  if (!taken_) return;
  // "pid\naddress\n": the address is what the holder published; its id the kernel said.
  const std::string content = read_all(static_cast<int>(handle_));
  const std::size_t first = content.find('\n');
  // No line end yet: the holder may be between truncating and writing, so the known address stays.
  if (first == std::string::npos) return;
  // With "4242\nabc\n" the line end is at 4, and the text from 5 on, once trimmed, is "abc".
  std::string address = content.substr(first + 1);
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  holder_address_ = address;
}

InstanceLock::~InstanceLock() {
  if (handle_ != NO_HANDLE) ::close(static_cast<int>(handle_));  // the lock goes with it
}

std::optional<long> InstanceLock::holder() const {
  if (!taken_) return std::nullopt;
  return holder_;
}

void InstanceLock::write_content(const std::string& address) {
  const int fd = static_cast<int>(handle_);
  const std::string content = std::to_string(::getpid()) + "\n" + address + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  [[maybe_unused]] ssize_t written = ::pwrite(fd, content.data(), content.size(), 0);
}

void InstanceLock::publish_address(const std::string& address) {
  if (held()) write_content(address);
}

bool InstanceLock::ask_holder_to_come_forward() const {
  // kill() takes 0 or a negative number as a group of processes, so an unknown holder must stop
  // here.
  if (!taken_ || holder_ <= 0) return false;
  return ::kill(static_cast<pid_t>(holder_), come_forward_signal()) == 0;
}

}  // namespace quorix
