#pragma once
// A second X client that watches what the server received: the keys down now, the keysym that
// a key gives in the active layout, and the raw key and button events in order.
#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quorix::test {

class XObserver {
 public:
  explicit XObserver(const std::string& display);
  ~XObserver();
  XObserver(const XObserver&) = delete;
  XObserver& operator=(const XObserver&) = delete;

  bool keycode_down(int keycode);
  // The keysym of the key's first level in the active group, read afresh from the server.
  KeySym keysym_at(int keycode);
  // The raw events seen so far and until there are `count` of them (10 s at most), as
  // "key 24 down", "key 24 up", "button 3 down"; they are consumed.
  std::vector<std::string> wait_events(std::size_t count);
  Display* display() const { return display_; }

 private:
  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  std::vector<std::string> seen_;
};

}  // namespace quorix::test
