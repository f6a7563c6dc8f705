#include "platform/linux/input/key_names.h"

#include <linux/input-event-codes.h>

#include <set>
#include <string>

#include "platform/synthetic_input.h"

namespace quorix {
namespace {

struct ExtendedKey {
  std::uint8_t scan_code;
  int evdev_code;
};

// The keys sent after E0 (and Pause), whose evdev codes lie past the main block.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {0x1C, KEY_KPENTER},  {0x1D, KEY_RIGHTCTRL},  {0x35, KEY_KPSLASH},  {0x37, KEY_SYSRQ},
    {0x38, KEY_RIGHTALT}, {0x45, KEY_PAUSE},      {0x47, KEY_HOME},     {0x48, KEY_UP},
    {0x49, KEY_PAGEUP},   {0x4B, KEY_LEFT},       {0x4D, KEY_RIGHT},    {0x4F, KEY_END},
    {0x50, KEY_DOWN},     {0x51, KEY_PAGEDOWN},   {0x52, KEY_INSERT},   {0x53, KEY_DELETE},
    {0x5B, KEY_LEFTMETA}, {0x5C, KEY_RIGHTMETA},  {0x5D, KEY_COMPOSE},  {0x10, KEY_PREVIOUSSONG},
    {0x19, KEY_NEXTSONG}, {0x20, KEY_MUTE},       {0x21, KEY_CALC},     {0x22, KEY_PLAYPAUSE},
    {0x24, KEY_STOPCD},   {0x2E, KEY_VOLUMEDOWN}, {0x30, KEY_VOLUMEUP}, {0x32, KEY_HOMEPAGE},
    {0x67, KEY_REFRESH},  {0x69, KEY_FORWARD},    {0x6A, KEY_BACK},     {0x6C, KEY_MAIL},
};

// Set-1 codes of the main block (Esc to F12, the 102nd key among them) are equal to their
// evdev codes; F13 to F23 follow at 0x64, F24 stands apart.
constexpr int MAIN_BLOCK_LAST = 0x58;
constexpr int F13_SCAN_CODE = 0x64;
constexpr int F23_SCAN_CODE = 0x6E;
constexpr int F24_SCAN_CODE = 0x76;

}  // namespace

std::optional<int> evdev_code_for_position(KeyPosition position) {
  const int scan = position.scan_code;
  if (position.extended) {
    for (const ExtendedKey& key : EXTENDED_KEYS) {
      if (key.scan_code == scan) return key.evdev_code;
    }
    return std::nullopt;
  }
  if (scan >= 1 && scan <= MAIN_BLOCK_LAST) return scan;
  if (scan >= F13_SCAN_CODE && scan <= F23_SCAN_CODE) return KEY_F13 + (scan - F13_SCAN_CODE);
  if (scan == F24_SCAN_CODE) return KEY_F24;
  return std::nullopt;
}

std::optional<int> evdev_code_for_key_name(std::string_view name) {
  if (auto position = key_position_for_name(name)) return evdev_code_for_position(*position);
  return std::nullopt;
}

int evdev_code_or_throw(std::string_view name) {
  if (auto code = evdev_code_for_key_name(name)) return *code;
  throw InputError("touche inconnue « " + std::string(name) + " »");
}

std::vector<int> all_key_evdev_codes() {
  std::set<int> codes;
  for (KeyPosition position : all_key_positions()) {
    if (auto code = evdev_code_for_position(position)) codes.insert(*code);
  }
  return {codes.begin(), codes.end()};
}

}  // namespace quorix
