#pragma once
// Working objects (buffers, tables) reused from one call to the next by whichever thread calls:
// each call takes one for its duration and gives it back, so its memory keeps its capacity.
//
// This takes the place of thread-local objects with destructors, which some toolchains (the
// Windows cross compiler among them) destroy after the thread's storage is already freed when
// several threads end at once.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorix {

template <class T>
class ObjectPool {
 public:
  // Objects beyond this many idle ones are freed when given back.
  explicit ObjectPool(std::size_t max_idle = 16) : max_idle_(max_idle) {}
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  class Lease {
   public:
    Lease(ObjectPool& pool, std::unique_ptr<T> object) : pool_(&pool), object_(std::move(object)) {}
    ~Lease() {
      if (object_) pool_->give_back(std::move(object_));
    }
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    T& operator*() const { return *object_; }
    T* operator->() const { return object_.get(); }

   private:
    ObjectPool* pool_;
    std::unique_ptr<T> object_;
  };

  // An idle object, or a new one made by `make` (a callable returning std::unique_ptr<T>).
  template <class Make>
  Lease take(Make&& make) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<T> object = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(object));
      }
    }
    return Lease(*this, make());
  }
  Lease take() {
    return take([] { return std::make_unique<T>(); });
  }

 private:
  void give_back(std::unique_ptr<T> object) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < max_idle_) idle_.push_back(std::move(object));
  }

  const std::size_t max_idle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> idle_;
};

// The pool of one kind of object for the whole program. It is never destroyed: a thread still
// running while the program ends may give an object back at any time.
template <class T>
ObjectPool<T>& shared_pool() {
  static ObjectPool<T>* pool = new ObjectPool<T>();
  return *pool;
}

}  // namespace quorix
