#pragma once
// One running program per data folder. The first start keeps the folder's lock file open for
// writing with no write sharing; a later start cannot open it so, learns from the file who holds
// it and the panel's address it published, says so and leaves, instead of a second listener
// pressing every key twice and both saving the same files.
//
// The system closes the handle with its process, crash included, so a stale file never keeps a
// new start out.
#include <filesystem>
#include <optional>
#include <string>

namespace quorix::windows {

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
  bool held() const { return handle_ != nullptr; }
  // Another process holds it: the id it wrote (0 when it has not written it yet).
  std::optional<unsigned long> holder() const;
  // The address the holder published (empty: none, or not yet).
  const std::string& holder_address() const { return holder_address_; }
  // Reads the holder's id and address again (it publishes the address a moment after taking
  // the lock).
  void reread_holder();
  // Why no lock could be made (empty when one was, or when another process holds it).
  const std::string& error() const { return error_; }

  // The holder publishes its panel address for later starts.
  void publish_address(const std::string& address);

 private:
  void write_content(const std::string& address);

  std::filesystem::path path_;
  void* handle_ = nullptr;  // the open lock file, while this process holds it
  bool taken_ = false;      // another process holds it
  unsigned long holder_ = 0;
  std::string holder_address_;
  std::string error_;
};

}  // namespace quorix::windows
