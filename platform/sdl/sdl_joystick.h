#pragma once
// The joystick layer on SDL2, joystick subsystem only, the same source on Linux and Windows.
//
// SDL is started with its video driver set to "dummy" (unless the environment already names
// one) so that it never opens a window, and with background events allowed, since the game
// has the focus. Devices plugged in or out are noticed without SDL's event loop: on Linux SDL
// watches them itself; on Windows its joystick thread is asked for, which takes the system's
// device notices on a message loop of its own (this object's thread runs none). Every SDL call runs
// on one thread owned by this object, so that callers on the poll thread, a capture thread and the
// bridge never meet inside SDL. Only one SdlJoystickLayer should exist per process, as SDL itself
// is one per process.
//
// attach_virtual, set_virtual_button and detach_virtual drive SDL's virtual joysticks: devices
// that exist only in this process, for tests and for trying the program without hardware.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/joystick.h"

struct _SDL_Joystick;

namespace quorix {

class SdlJoystickLayer final : public JoystickLayer {
 public:
  SdlJoystickLayer();
  ~SdlJoystickLayer() override;
  SdlJoystickLayer(const SdlJoystickLayer&) = delete;
  SdlJoystickLayer& operator=(const SdlJoystickLayer&) = delete;

  // Adds a virtual joystick; gives its device index at the time (not an id: enumerate() for
  // that). Starts SDL when needed. Throws InputError.
  int attach_virtual(const std::string& name, int num_buttons);
  // Sets a virtual joystick's button; the change shows after the next pump(). `device_id` is
  // the id that enumerate() gave. Throws InputError.
  void set_virtual_button(int device_id, int button, bool down);
  // Unplugs a virtual joystick, by id. Throws InputError.
  void detach_virtual(int device_id);

 protected:
  std::string library_name_impl() const override { return "SDL2"; }
  void start_impl() override;
  std::vector<JoystickDeviceInfo> enumerate_impl() override;
  void pump_impl() override;
  bool button_pressed_impl(int device_id, int button) override;

 private:
  // Runs `work` on the SDL thread and gives its result (or rethrows its exception).
  template <class F>
  auto run(F work) -> decltype(work());
  void start_on_thread();
  _SDL_Joystick* opened_on_thread(int device_id);
  void thread_main();

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;

  // SDL thread only.
  bool started_ = false;
  std::map<int, _SDL_Joystick*> opened_;  // by instance id
};

// The factory that each system's start-up calls (not started: start() says whether joysticks
// can be used). One per process.
std::unique_ptr<JoystickLayer> make_sdl_joystick_layer();

}  // namespace quorix
