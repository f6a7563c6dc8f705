#pragma once
// One running program per data folder. The first start holds a lock on a file of the folder and
// writes what a later start needs there (the panel's address in a browser); a later start finds
// the lock taken, learns the holder from the kernel, asks it to bring its window forward (a
// signal, come_forward_signal()) and leaves, instead of a second listener pressing every key
// twice.
//
// The lock is a POSIX record lock: the kernel tells who holds it, so the signal never goes to a
// process that a stale file would name, and it goes away with its holder, even after a crash.
#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>

namespace quorix {

inline constexpr const char* INSTANCE_LOCK_FILE_NAME = "quorix.lock";

// The signal that asks the holder to bring its window forward: a real-time one, since the web
// view's engine takes SIGUSR1 for its own threads.
int come_forward_signal();

class InstanceLock {
 public:
  // Takes the lock of `dir` if no other process holds it. A folder where no lock can be made
  // (not writable) leaves the lock neither held nor taken: the program then runs unguarded.
  explicit InstanceLock(const std::filesystem::path& dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // This process holds the lock.
  bool held() const { return fd_ >= 0 && holder_ == 0; }
  // Another process holds it: its id, and the address it published (empty: none, or not yet).
  std::optional<pid_t> holder() const;
  std::string holder_address() const { return holder_address_; }
  // Reads the holder's address again (it publishes it a moment after taking the lock).
  void reread_holder_address();
  // Why no lock could be made (empty when one was).
  const std::string& error() const { return error_; }

  // The holder publishes its panel address for later starts (the browser host).
  void publish_address(const std::string& address);
  // A later start asks the holder to bring its window forward; false when it cannot be asked.
  bool ask_holder_to_come_forward() const;

 private:
  void write_content(const std::string& address);

  std::filesystem::path path_;
  int fd_ = -1;
  pid_t holder_ = 0;
  std::string holder_address_;
  std::string error_;
};

}  // namespace quorix
