#pragma once
// One running program per data folder. The first start holds a lock on a file of the folder and
// writes what a later start needs there (its process id, then the panel's address in a
// browser); a later start finds the lock taken, learns the holder, asks it to bring its window
// forward where the system lets it, and leaves, instead of a second listener pressing every key
// twice and both saving the same files.
//
// The lock goes away with its holder, even after a crash, so a stale file never keeps a new
// start out. Linux: a POSIX record lock, whose holder the kernel names
// (platform/linux/instance_lock.cpp); Windows: the file kept open for writing with no write
// sharing (platform/windows/instance_lock_windows.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorix {

inline constexpr const char* INSTANCE_LOCK_FILE_NAME = "quorix.lock";

class InstanceLock {
 public:
  // Takes the lock of `dir` if no other process holds it. A folder where no lock can be made
  // (not writable) leaves the lock neither held nor taken: the program then runs unguarded.
  explicit InstanceLock(const std::filesystem::path& dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // This process holds the lock.
  bool held() const { return handle_ != NO_HANDLE && !taken_; }
  // Another process holds it: its id (0 when it is not known yet).
  std::optional<long> holder() const;
  // The address the holder published (empty: none, or not yet).
  const std::string& holder_address() const { return holder_address_; }
  // Reads what the holder wrote again (it publishes its address a moment after the lock).
  void reread_holder();
  // Why no lock could be made (empty when one was, or when another process holds it).
  const std::string& error() const { return error_; }

  // The holder publishes its panel address for later starts.
  void publish_address(const std::string& address);
  // A later start asks the holder to bring its window forward; false when it cannot be asked.
  bool ask_holder_to_come_forward() const;

 private:
  static constexpr std::intptr_t NO_HANDLE = -1;
  void write_content(const std::string& address);

  std::filesystem::path path_;
  // The open lock file: a descriptor, or a handle's value; NO_HANDLE when none could be opened.
  std::intptr_t handle_ = NO_HANDLE;
  bool taken_ = false;  // another process holds the lock
  long holder_ = 0;     // its id, when known
  std::string holder_address_;
  std::string error_;
};

}  // namespace quorix
