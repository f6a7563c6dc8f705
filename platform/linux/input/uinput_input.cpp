/*
 * Registers a virtual keyboard and mouse with the kernel and writes key and button changes to it.
 * The constructor declares the codes the device can send, creates it, then waits for the desktop
 * to notice it; the destructor removes it. Key codes and mouse buttons both end in emit_key, which
 * reports each change at once.
 */
#include "platform/linux/input/uinput_input.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/input/key_names.h"

namespace quorix {
namespace {

std::string errno_text(const char* what) {
  return std::string(what) + " : " + std::strerror(errno);
}

int mouse_code(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return BTN_LEFT;
    case MouseButton::Right:
      return BTN_RIGHT;
    case MouseButton::Middle:
      return BTN_MIDDLE;
  }
  // Reached only by a value outside the enumerators, which then counts as the left button.
  return BTN_LEFT;
}

}  // namespace

bool UinputInput::device_writable(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

UinputInput::UinputInput(Clock& clock, const std::string& path, double pause_s)
    : LinuxSyntheticInput(clock, pause_s) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw InputError(errno_text(("ouverture de " + path).c_str()));
  // The destructor does not run when a constructor throws, so the descriptor is closed here. The
  // text is built first because close may change errno.
  auto fail = [this](const char* what) {
    std::string text = errno_text(what);
    ::close(fd_);
    fd_ = -1;
    throw InputError(text);
  };
  // Event types and codes must be declared before UI_DEV_CREATE; the kernel drops events whose
  // code was not declared.
  if (::ioctl(fd_, UI_SET_EVBIT, EV_KEY) < 0) fail("uinput EV_KEY");
  for (int code : all_key_evdev_codes()) {
    if (::ioctl(fd_, UI_SET_KEYBIT, code) < 0) fail("uinput touche");
  }
  for (int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
    if (::ioctl(fd_, UI_SET_KEYBIT, code) < 0) fail("uinput bouton");
  }
  // Relative axes make the desktop treat the device as a mouse as well as a keyboard.
  if (::ioctl(fd_, UI_SET_EVBIT, EV_REL) < 0) fail("uinput EV_REL");
  if (::ioctl(fd_, UI_SET_RELBIT, REL_X) < 0 || ::ioctl(fd_, UI_SET_RELBIT, REL_Y) < 0) {
    fail("uinput axes");
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x5158;  // "QX"
  setup.id.product = 0x0001;
  setup.id.version = 1;
  std::strncpy(setup.name, "QUORIX virtual input", UINPUT_MAX_NAME_SIZE - 1);
  if (::ioctl(fd_, UI_DEV_SETUP, &setup) < 0) fail("uinput configuration");
  if (::ioctl(fd_, UI_DEV_CREATE) < 0) fail("uinput création");
  char sys_name[64] = {};
  // One byte is held back so that the name stays zero-terminated.
  if (::ioctl(fd_, UI_GET_SYSNAME(sizeof(sys_name) - 1), sys_name) >= 0) sys_name_ = sys_name;
  clock.sleep_s(SETTLE_S);
}

UinputInput::~UinputInput() {
  if (fd_ >= 0) {
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
  }
}

void UinputInput::emit_key(int code, int value) {
  input_event events[2]{};
  events[0].type = EV_KEY;
  events[0].code = static_cast<__u16>(code);
  events[0].value = value;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  events[1].value = 0;
  // Keeps one thread's key event and its SYN_REPORT together; readers treat the report as the end
  // of a packet.
  std::lock_guard lock(mutex_);
  const char* bytes = reinterpret_cast<const char*>(events);
  std::size_t left = sizeof(events);
  // Continues after a partial write from the first unsent byte and repeats an interrupted one;
  // other errors throw.
  while (left > 0) {
    ssize_t written = ::write(fd_, bytes, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw InputError(errno_text("envoi uinput"));
    }
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Zero is KEY_RESERVED and KEY_MAX the last code, so a code that passes also fits the 16-bit field
// in emit_key.
void UinputInput::send_code(int evdev_code, bool key_up) {
  if (evdev_code <= 0 || evdev_code > KEY_MAX) {
    throw InputError("code de touche " + std::to_string(evdev_code) + " hors limites");
  }
  emit_key(evdev_code, key_up ? 0 : 1);
}

void UinputInput::mouse_down_impl(MouseButton button) {
  emit_key(mouse_code(button), 1);
}

void UinputInput::mouse_up_impl(MouseButton button) {
  emit_key(mouse_code(button), 0);
}

}  // namespace quorix
