#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quorix {

namespace {

// The whole file, write-locked.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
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
  return SIGRTMIN + 3;
}

InstanceLock::InstanceLock(const std::filesystem::path& dir)
    : path_(dir / INSTANCE_LOCK_FILE_NAME) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  struct flock lock = whole_file(F_WRLCK);
  if (::fcntl(fd_, F_SETLK, &lock) == 0) {
    write_content("");
    return;
  }
  if (errno != EACCES && errno != EAGAIN) {
    error_ = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  struct flock probe = whole_file(F_WRLCK);
  if (::fcntl(fd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
    holder_ = probe.l_pid;
  } else {
    holder_ = -1;  // taken, by whom the kernel does not say
  }
  reread_holder_address();
}

void InstanceLock::reread_holder_address() {
  if (fd_ < 0 || held()) return;
  // "pid\naddress\n": the address is what the holder published.
  const std::string content = read_all(fd_);
  const std::size_t first = content.find('\n');
  if (first == std::string::npos) return;
  std::string address = content.substr(first + 1);
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  holder_address_ = address;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

std::optional<pid_t> InstanceLock::holder() const {
  if (fd_ < 0 || holder_ == 0) return std::nullopt;
  return holder_;
}

void InstanceLock::write_content(const std::string& address) {
  const std::string content = std::to_string(::getpid()) + "\n" + address + "\n";
  if (::ftruncate(fd_, 0) != 0) return;
  [[maybe_unused]] ssize_t written = ::pwrite(fd_, content.data(), content.size(), 0);
}

void InstanceLock::publish_address(const std::string& address) {
  if (held()) write_content(address);
}

bool InstanceLock::ask_holder_to_come_forward() const {
  if (fd_ < 0 || holder_ <= 0) return false;
  return ::kill(holder_, come_forward_signal()) == 0;
}

}  // namespace quorix
