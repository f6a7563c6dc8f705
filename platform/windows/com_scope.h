#pragma once
// COM on the calling thread for the life of the object, in the apartment that `flags` asks for
// (CoInitializeEx). A thread already in another apartment stays there and this scope then
// leaves it as it was: the objects used here work from either.
#include <windows.h>

#include <objbase.h>

namespace quorix::windows {

class ComScope {
 public:
  explicit ComScope(DWORD flags) : owned_(SUCCEEDED(CoInitializeEx(nullptr, flags))) {}
  ~ComScope() {
    if (owned_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  const bool owned_;
};

}  // namespace quorix::windows
