#pragma once
// The native splash window of the fallback start-up on X11: an undecorated, always-on-top
// window drawn with cairo and pango, served by its own connection on the calling thread.
#include <functional>
#include <mutex>
#include <string>

#include "platform/desktop.h"
#include "platform/splash_layout.h"

namespace quorix {

// What the window shows at one moment, for observers.
struct SplashFrame {
  std::string text;
  double progress = 0.0;  // the fill's width in pixels
  SplashLayout layout;
};

class X11Splash final : public SplashScreen {
 public:
  // `display_name` empty: the DISPLAY of the environment.
  explicit X11Splash(std::string display_name = {});

  // Called on the splash's thread after each frame is drawn (tests watch the window through
  // it). Set before run().
  void set_frame_observer(std::function<void(const SplashFrame&)> observer);

 protected:
  bool run_impl(const Event& stop, const std::function<std::string()>& status_text,
                const SplashPlacement& placement) override;

 private:
  std::string display_name_;
  std::mutex observer_mutex_;
  std::function<void(const SplashFrame&)> observer_;
};

}  // namespace quorix
