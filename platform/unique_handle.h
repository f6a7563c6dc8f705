#pragma once
// Owns one handle of the system (a descriptor, a socket) and closes it when it goes; a move
// hands it over. `Traits` names the handle's type, its empty value, which values are held
// handles, and how one is closed (the platform backend's part); the ownership rules are the
// same for every kind.
namespace quorix {

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return Traits::held(handle_); }
  Handle release() {
    const Handle handle = handle_;
    handle_ = Traits::NONE;
    return handle;
  }
  // Closes the handle held, if any, and holds `handle` instead.
  void reset(Handle handle = Traits::NONE) noexcept {
    if (Traits::held(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::NONE;
};

}  // namespace quorix
