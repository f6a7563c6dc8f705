#pragma once
// The native splash window of the fallback start-up on Windows: a borderless, topmost popup
// window drawn with GDI, served by the calling thread's own message loop.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

#include "platform/desktop.h"
#include "platform/splash_layout.h"

namespace quorix {

// What the window shows at one moment, for observers.
struct Win32SplashFrame {
  HWND window = nullptr;
  std::string text;
  double progress = 0.0;  // the fill's width in pixels
  SplashLayout layout;
};

class Win32Splash final : public SplashScreen {
 public:
  // Called on the splash's thread after each frame is drawn (tests watch the window through
  // it). Set before run().
  void set_frame_observer(std::function<void(const Win32SplashFrame&)> observer);

 protected:
  bool run_impl(const Event& stop, const std::function<std::string()>& status_text,
                const SplashPlacement& placement) override;

 private:
  std::mutex observer_mutex_;
  std::function<void(const Win32SplashFrame&)> observer_;
};

}  // namespace quorix
