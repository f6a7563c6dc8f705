/*
 * Funnels joystick work from several threads onto one worker that owns SDL's state. A method wraps
 * its SDL calls in a closure and passes it to run(), which queues it, sleeps until the worker has
 * executed it, then returns the value or throws. Because started_ and opened_ are touched only by
 * the worker, they need no lock; queue_mutex_ guards just the queue and stop_. Enumeration comes
 * first in practice: it fills opened_, where button reads and virtual button changes look up their
 * device.
 */
#include "platform/sdl/sdl_joystick.h"

// quorix's own entry point stays: SDL must not rename main() on Windows.
#ifndef SDL_MAIN_HANDLED
#define SDL_MAIN_HANDLED
#endif
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <type_traits>

namespace quorix {
namespace {

// SDL keeps its last error per thread, so this must be called inside the queued closure, on the
// thread where the call failed.
std::string sdl_error() {
  const char* text = SDL_GetError();
  return text != nullptr && *text != '\0' ? text : "erreur inconnue de SDL";
}

std::optional<std::string> guid_text(SDL_Joystick* joystick) {
  SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
  bool all_zero = true;
  for (Uint8 byte : guid.data) all_zero = all_zero && byte == 0;
  if (all_zero) return std::nullopt;
  // The 16 bytes print as 32 hexadecimal digits, plus the terminating zero.
  char text[33] = {};
  SDL_JoystickGetGUIDString(guid, text, sizeof(text));
  return std::string(text);
}

}  // namespace

SdlJoystickLayer::SdlJoystickLayer() {
  // Started in the body, not in the initialiser list: started_ and opened_ are declared after
  // thread_, and the worker must not see them before they are constructed.
  thread_ = std::thread([this] { thread_main(); });
}

SdlJoystickLayer::~SdlJoystickLayer() {
  {
    std::lock_guard lock(queue_mutex_);
    // Set under the mutex, so the worker cannot test its condition, miss the change and then sleep
    // through the notification.
    stop_ = true;
  }
  queue_cv_.notify_all();
  thread_.join();
}

void SdlJoystickLayer::thread_main() {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Stopping alone does not end the loop: work queued earlier still runs, so a caller blocked
      // in run() gets its answer.
      if (queue_.empty()) break;  // stopping, nothing left to do
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the queue unlocked, so other threads can add work meanwhile.
    work();
  }
  // Handles are closed before SDL_Quit, and on the thread that opened them.
  for (auto& [id, joystick] : opened_) SDL_JoystickClose(joystick);
  opened_.clear();
  if (started_) SDL_Quit();
}

// Must not be called from the worker itself: it would wait for a job that only it could run. Code
// already on that thread calls start_on_thread() and opened_on_thread() directly.
template <class F>
auto SdlJoystickLayer::run(F work) -> decltype(work()) {
  using Result = decltype(work());
  // The failure travels back as text, not as an exception object shared between threads.
  struct Slot {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::string> error;
    // A void result leaves an unused bool here; otherwise the optional spares Result from needing
    // a default constructor.
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
  };
  // Shared by caller and closure, because the caller may wake and return while the worker is still
  // releasing the slot's mutex. `work` can be captured by reference, since this frame stays until
  // done is set and the closure does not use it afterwards.
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back([slot, &work] {
      try {
        if constexpr (std::is_void_v<Result>) {
          work();
        } else {
          slot->value = work();
        }
      } catch (const std::exception& error) {
        slot->error = error.what();
      } catch (...) {
        slot->error = "erreur inconnue de SDL";
      }
      // The value or error is written before this lock; setting done under the mutex makes it
      // visible to the waiting caller.
      std::lock_guard done_lock(slot->mutex);
      slot->done = true;
      slot->done_cv.notify_all();
    });
  }
  queue_cv_.notify_one();
  std::unique_lock lock(slot->mutex);
  slot->done_cv.wait(lock, [&] { return slot->done; });
  // Whatever type was thrown on the worker, the caller receives an InputError carrying its text.
  if (slot->error) throw InputError(*slot->error);
  if constexpr (!std::is_void_v<Result>) return std::move(*slot->value);
}

void SdlJoystickLayer::start_on_thread() {
  if (started_) return;
  // The environment wins over these hints: a player's SDL_VIDEODRIVER stays in force.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Windows tells of arrivals and removals through window messages, which only a thread with a
  // message loop receives: SDL's own joystick thread, not this one. Other systems ignore it.
  SDL_SetHint(SDL_HINT_JOYSTICK_THREAD, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    throw InputError(sdl_error());
  }
  // Reached only on success, so a failed start is tried again by the next call, and thread_main()
  // skips SDL_Quit if SDL never started.
  started_ = true;
}

void SdlJoystickLayer::start_impl() {
  run([this] { start_on_thread(); });
}

std::vector<JoystickDeviceInfo> SdlJoystickLayer::enumerate_impl() {
  return run([this] {
    start_on_thread();
    // Lets SDL take in arrivals and removals before the devices are counted.
    SDL_JoystickUpdate();
    std::vector<JoystickDeviceInfo> devices;
    std::set<int> present;
    const int count = SDL_NumJoysticks();
    if (count < 0) throw InputError(sdl_error());
    for (int index = 0; index < count; ++index) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      if (id < 0) continue;  // gone between the count and now
      SDL_Joystick* joystick = nullptr;
      // Indexes shift as devices come and go while instance ids do not, hence the map by id. An
      // open handle is reused because each SDL_JoystickOpen adds a reference, and the single close
      // below would not balance several.
      if (auto found = opened_.find(id); found != opened_.end()) {
        joystick = found->second;
      } else {
        joystick = SDL_JoystickOpen(index);
        if (joystick == nullptr) {
          throw InputError("ouverture de la manette " + std::to_string(index) + " : " +
                           sdl_error());
        }
        opened_[id] = joystick;
      }
      present.insert(id);
      JoystickDeviceInfo info;
      info.id = id;
      const char* name = SDL_JoystickName(joystick);
      info.name = name != nullptr ? name : "";
      info.guid = guid_text(joystick);
      // SDL reports an error as a negative count, which becomes 0 here.
      info.num_buttons = std::max(0, SDL_JoystickNumButtons(joystick));
      devices.push_back(std::move(info));
    }
    // Devices that went away are closed, so their handles do not pile up.
    for (auto it = opened_.begin(); it != opened_.end();) {
      if (present.count(it->first) == 0) {
        SDL_JoystickClose(it->second);
        // erase() gives the following entry, so only the other branch advances. With ids 3 and 5
        // open and only 5 present, 3 is closed and 5 stays.
        it = opened_.erase(it);
      } else {
        ++it;
      }
    }
    return devices;
  });
}

void SdlJoystickLayer::pump_impl() {
  run([this] {
    start_on_thread();
    // Only the joystick subsystem runs: updating the joysticks takes their events in without
    // the video subsystem's event pump.
    SDL_JoystickUpdate();
  });
}

// Call on the SDL thread only. A device unplugged since the last enumeration is still in the map,
// so it is reported as unplugged rather than unknown until the next enumeration closes it.
SDL_Joystick* SdlJoystickLayer::opened_on_thread(int device_id) {
  auto found = opened_.find(device_id);
  if (found == opened_.end()) {
    throw InputError("manette n° " + std::to_string(device_id) + " inconnue");
  }
  if (!SDL_JoystickGetAttached(found->second)) {
    throw InputError("manette « " +
                     std::string(SDL_JoystickName(found->second) != nullptr
                                     ? SDL_JoystickName(found->second)
                                     : "") +
                     " » débranchée");
  }
  return found->second;
}

bool SdlJoystickLayer::button_pressed_impl(int device_id, int button) {
  return run([this, device_id, button] {
    // Checked inside the closure because started_ belongs to the SDL thread. Unlike enumeration, a
    // button read does not start SDL.
    if (!started_) throw InputError("SDL n'est pas démarré");
    SDL_Joystick* joystick = opened_on_thread(device_id);
    const int count = SDL_JoystickNumButtons(joystick);
    // Buttons count from 0: with 12 buttons, 11 is the last and 12 is refused.
    // SDL_JoystickGetButton alone would give 0, which looks like a released button.
    if (button >= count) {
      throw InputError("la manette n'a pas de bouton " + std::to_string(button));
    }
    return SDL_JoystickGetButton(joystick, button) != 0;
  });
}

int SdlJoystickLayer::attach_virtual(const std::string& name, int num_buttons) {
  return run([this, name, num_buttons] {
    start_on_thread();
    SDL_VirtualJoystickDesc desc;
    // Zeroing leaves the optional callbacks null and the axis and hat counts at 0.
    std::memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.nbuttons = static_cast<Uint16>(num_buttons);
    desc.name = name.c_str();
    // Distinct product ids give distinct GUIDs, as two real devices of different models have.
    desc.vendor_id = 0x5158;
    desc.product_id = static_cast<Uint16>(std::hash<std::string>{}(name)&0xffff);
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) throw InputError(sdl_error());
    return index;
  });
}

void SdlJoystickLayer::set_virtual_button(int device_id, int button, bool down) {
  run([this, device_id, button, down] {
    // The lookup goes through opened_, so a newly attached joystick must be enumerated before its
    // buttons can be set.
    SDL_Joystick* joystick = opened_on_thread(device_id);
    if (SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED) != 0) {
      throw InputError(sdl_error());
    }
  });
}

void SdlJoystickLayer::detach_virtual(int device_id) {
  run([device_id] {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      // SDL detaches by index, so the id is first matched to its current index. A handle held in
      // opened_ stays there until the next enumeration.
      if (SDL_JoystickGetDeviceInstanceID(index) == device_id) {
        if (SDL_JoystickDetachVirtual(index) != 0) throw InputError(sdl_error());
        return;
      }
    }
    throw InputError("manette virtuelle n° " + std::to_string(device_id) + " introuvable");
  });
}

std::unique_ptr<JoystickLayer> make_sdl_joystick_layer() {
  return std::make_unique<SdlJoystickLayer>();
}

}  // namespace quorix
