/*
 * Answers whether keys are held and runs callbacks for global hotkeys, over one X connection.
 * Names become keysyms, then keycodes of the active layout through tables that are rebuilt after a
 * layout change. Presses come as XInput2 raw events where the server has them, otherwise through
 * passive grabs on the root window. One thread drains the event queue, while callers use the same
 * connection under its mutex through Session. Methods ending in _locked expect that mutex to be
 * held, except in the constructor, where no second thread exists yet.
 */
#include "platform/linux/input/x11_keyboard_hook.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "platform/linux/input/key_names.h"
#include "platform/linux/wake_fd.h"
#include "support/text.h"

namespace quorix {
namespace {

// Names are few (the hotkeys in use); a caller that asks for ever new ones only refills this.
constexpr std::size_t MAX_CACHED_NAMES = 256;

// One spelling of a key and the keysyms it may stand for. Shorter lists are zero-filled, and
// NoSymbol is zero, so readers skip the unused places.
struct NamedKeysyms {
  std::string_view name;
  std::array<KeySym, 4> keysyms;  // NoSymbol-terminated
};

// Keys that produce no character (or whose character is better named by a word), with every
// name the position table knows them by.
constexpr NamedKeysyms NAMED_KEYSYMS[] = {
    {"shift", {XK_Shift_L, XK_Shift_R}},
    {"lshift", {XK_Shift_L}},
    {"left shift", {XK_Shift_L}},
    {"rshift", {XK_Shift_R}},
    {"right shift", {XK_Shift_R}},
    {"ctrl", {XK_Control_L, XK_Control_R}},
    {"control", {XK_Control_L, XK_Control_R}},
    {"lctrl", {XK_Control_L}},
    {"left ctrl", {XK_Control_L}},
    {"rctrl", {XK_Control_R}},
    {"right ctrl", {XK_Control_R}},
    {"alt", {XK_Alt_L, XK_Alt_R, XK_Meta_L}},
    {"lalt", {XK_Alt_L, XK_Meta_L}},
    {"left alt", {XK_Alt_L, XK_Meta_L}},
    {"ralt", {XK_ISO_Level3_Shift, XK_Alt_R, XK_Meta_R}},
    {"right alt", {XK_ISO_Level3_Shift, XK_Alt_R, XK_Meta_R}},
    {"altgr", {XK_ISO_Level3_Shift, XK_Alt_R, XK_Mode_switch}},
    {"alt gr", {XK_ISO_Level3_Shift, XK_Alt_R, XK_Mode_switch}},
    {"win", {XK_Super_L, XK_Super_R}},
    {"windows", {XK_Super_L, XK_Super_R}},
    {"super", {XK_Super_L, XK_Super_R}},
    {"lwin", {XK_Super_L}},
    {"left windows", {XK_Super_L}},
    {"rwin", {XK_Super_R}},
    {"right windows", {XK_Super_R}},
    {"menu", {XK_Menu}},
    {"apps", {XK_Menu}},
    {"space", {XK_space}},
    {"enter", {XK_Return}},
    {"return", {XK_Return}},
    {"tab", {XK_Tab, XK_ISO_Left_Tab}},
    {"backspace", {XK_BackSpace}},
    {"esc", {XK_Escape}},
    {"escape", {XK_Escape}},
    {"capslock", {XK_Caps_Lock}},
    {"caps lock", {XK_Caps_Lock}},
    {"numlock", {XK_Num_Lock}},
    {"num lock", {XK_Num_Lock}},
    {"scrolllock", {XK_Scroll_Lock}},
    {"scroll lock", {XK_Scroll_Lock}},
    {"printscreen", {XK_Print}},
    {"print screen", {XK_Print}},
    {"prtsc", {XK_Print}},
    {"sysrq", {XK_Print, XK_Sys_Req}},
    {"pause", {XK_Pause}},
    {"break", {XK_Pause, XK_Break}},
    {"insert", {XK_Insert}},
    {"ins", {XK_Insert}},
    {"delete", {XK_Delete}},
    {"del", {XK_Delete}},
    {"home", {XK_Home}},
    {"end", {XK_End}},
    {"pageup", {XK_Prior}},
    {"page up", {XK_Prior}},
    {"pgup", {XK_Prior}},
    {"pagedown", {XK_Next}},
    {"page down", {XK_Next}},
    {"pgdn", {XK_Next}},
    {"up", {XK_Up}},
    {"down", {XK_Down}},
    {"left", {XK_Left}},
    {"right", {XK_Right}},
    {"num0", {XK_KP_0, XK_KP_Insert}},
    {"num1", {XK_KP_1, XK_KP_End}},
    {"num2", {XK_KP_2, XK_KP_Down}},
    {"num3", {XK_KP_3, XK_KP_Next}},
    {"num4", {XK_KP_4, XK_KP_Left}},
    {"num5", {XK_KP_5, XK_KP_Begin}},
    {"num6", {XK_KP_6, XK_KP_Right}},
    {"num7", {XK_KP_7, XK_KP_Home}},
    {"num8", {XK_KP_8, XK_KP_Up}},
    {"num9", {XK_KP_9, XK_KP_Prior}},
    {"numplus", {XK_KP_Add}},
    {"kpplus", {XK_KP_Add}},
    {"numminus", {XK_KP_Subtract}},
    {"kpminus", {XK_KP_Subtract}},
    {"nummultiply", {XK_KP_Multiply}},
    {"kpmultiply", {XK_KP_Multiply}},
    {"numdivide", {XK_KP_Divide}},
    {"kpdivide", {XK_KP_Divide}},
    {"numdecimal", {XK_KP_Decimal, XK_KP_Delete, XK_KP_Separator}},
    {"numdel", {XK_KP_Decimal, XK_KP_Delete, XK_KP_Separator}},
    {"kpdecimal", {XK_KP_Decimal, XK_KP_Delete, XK_KP_Separator}},
    {"numenter", {XK_KP_Enter}},
    {"kpenter", {XK_KP_Enter}},
    {"grave", {XK_grave}},
    {"minus", {XK_minus}},
    {"equal", {XK_equal}},
    {"leftbracket", {XK_bracketleft}},
    {"rightbracket", {XK_bracketright}},
    {"backslash", {XK_backslash}},
    {"semicolon", {XK_semicolon}},
    {"apostrophe", {XK_apostrophe}},
    {"quote", {XK_apostrophe}},
    {"comma", {XK_comma}},
    {"period", {XK_period}},
    {"dot", {XK_period}},
    {"slash", {XK_slash}},
    {"volumeup", {XF86XK_AudioRaiseVolume}},
    {"volumedown", {XF86XK_AudioLowerVolume}},
    {"mute", {XF86XK_AudioMute}},
    {"volumemute", {XF86XK_AudioMute}},
    {"playpause", {XF86XK_AudioPlay, XF86XK_AudioPause}},
    {"stop", {XF86XK_AudioStop}},
    {"mediastop", {XF86XK_AudioStop}},
    {"nexttrack", {XF86XK_AudioNext}},
    {"prevtrack", {XF86XK_AudioPrev}},
    {"browserback", {XF86XK_Back}},
    {"browserforward", {XF86XK_Forward}},
    {"browserrefresh", {XF86XK_Reload, XF86XK_Refresh}},
    {"browserhome", {XF86XK_HomePage}},
    {"calculator", {XF86XK_Calculator}},
    {"mail", {XF86XK_Mail}},
};

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The keysyms of a name: a named key, else a single character (Latin-1 keysyms are the code
// points themselves, others are the Unicode keysyms), else none.
std::vector<KeySym> keysyms_for_name(std::string_view name) {
  // Single bytes such as "a" and names that start with a non-ASCII byte such as "é" skip the word
  // table and are read as characters below.
  if (name.size() > 1 && !(static_cast<unsigned char>(name[0]) & 0x80)) {
    std::string key = ascii_lower(name);
    // The keypad digits' other spellings: "num 7", "kp7", "numpad7" are "num7".
    for (std::string_view prefix : {"num ", "kp", "numpad"}) {
      // The length test admits exactly one digit: "numpad7" has 6 + 1 characters and becomes
      // "num7", while "numpad10" is left alone.
      if (key.size() == prefix.size() + 1 && key.starts_with(prefix) && key.back() >= '0' &&
          key.back() <= '9') {
        key = std::string("num") + key.back();
      }
    }
    for (const NamedKeysyms& entry : NAMED_KEYSYMS) {
      if (entry.name != key) continue;
      std::vector<KeySym> out;
      for (KeySym keysym : entry.keysyms) {
        if (keysym != NoSymbol) out.push_back(keysym);
      }
      return out;
    }
    // "f5" gives n = 5 and XK_F1 + 4, which is XK_F5. Trailing text such as "f5x" or a number
    // above 24 falls through to the character test, which refuses names longer than one character.
    if (key.size() >= 2 && key[0] == 'f') {
      char* end = nullptr;
      long n = std::strtol(key.c_str() + 1, &end, 10);
      if (*end == '\0' && n >= 1 && n <= 24) return {static_cast<KeySym>(XK_F1 + n - 1)};
    }
  }
  // Checked before decoding, so malformed bytes give an unknown name instead of reaching the
  // converter.
  if (!is_valid_utf8(name)) return {};
  std::u32string chars = to_lower(utf8_to_u32(name));
  if (chars.size() != 1) return {};
  char32_t c = chars[0];
  // Control characters are not accepted as key names; keys such as tab and escape go by their
  // words.
  if (c < 0x20 || c == 0x7f) return {};
  if (c <= 0xff) return {static_cast<KeySym>(c)};
  // Layouts may carry the euro sign under its older keysym or its Unicode one, so both are looked
  // up.
  if (c == 0x20ac) return {XK_EuroSign, static_cast<KeySym>(0x01000000 | c)};
  // Unicode keysyms are the code point with 0x01000000 added: U+0448 becomes 0x01000448.
  return {static_cast<KeySym>(0x01000000 | c)};
}

}  // namespace

// Holds the connection's mutex; on release, wakes the event thread when a reply read on this
// thread brought events into Xlib's queue (the thread waits on the socket, which they have
// already left).
class X11KeyboardHook::Session {
 public:
  // The mutex is taken before the connection is tested. If check_alive throws, the lock_ member is
  // already built and releases the mutex, though ~Session does not run.
  explicit Session(X11KeyboardHook& hook) : hook_(hook), lock_(hook.display_.mutex()) {
    hook_.display_.check_alive();
  }
  ~Session() {
    // The queue length is read while the mutex is still held, and a lost connection is left alone.
    // Waking comes after the unlock, so the event thread does not wake only to block on this
    // mutex.
    bool queued = !hook_.display_.lost() && XQLength(hook_.display_.get()) > 0;
    lock_.unlock();
    if (queued) hook_.wake();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  X11KeyboardHook& hook_;
  std::unique_lock<std::mutex> lock_;
};

X11KeyboardHook::X11KeyboardHook(const std::string& display_name, HeldKeys held_keys)
    : display_(display_name) {
  Display* dpy = display_.get();
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // xkb_event_base_ is filled in here; the event code later recognises XKB events by comparing
  // their type with it.
  if (!XkbQueryExtension(dpy, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
    throw InputError("l'affichage X « " + display_.name() + " » n'a pas l'extension XKB");
  }
  root_ = DefaultRootWindow(dpy);
  // Layout changes reach us as events, which mark the keys by name as stale.
  XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  // Limited to the group part of the state, so switching layout group sends an event but pressing
  // Shift or Ctrl does not.
  XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  // A held hotkey then repeats as presses alone, which the press bookkeeping ignores.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  read_modifier_masks_locked();
  // Raw key events serve the hotkeys whichever way the held tests go.
  const bool raw = follow_raw_keys();
  // Without raw events raw_down_ would never change, so the held tests then ask the server each
  // time, whatever the caller wanted.
  follow_held_ = raw && held_keys == HeldKeys::follow_events;
  // Waits until the server has processed the selections above; False keeps events that have
  // already arrived in the queue.
  XSync(dpy, False);
  wake_fd_ = make_wake_fd();
  if (!wake_fd_.valid()) throw InputError("impossible de créer le signal du crochet clavier");
  // Started last, because event_loop uses the connection, the wake descriptor and the masks set up
  // above. It drains the queue before its first wait, so events that arrived during construction
  // are handled.
  thread_ = std::thread([this] { event_loop(); });
}

X11KeyboardHook::~X11KeyboardHook() {
  // The flag is set before the wake so that the woken loop sees it. Joining before the grabs are
  // released means that no callback is still running when the members go away.
  stop_.store(true);
  wake();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(display_.mutex());
    if (!display_.lost()) {
      for (const auto& [grab, count] : grab_counts_) ungrab_locked(grab.first, grab.second);
      XSync(display_.get(), False);
    }
  }
}

void X11KeyboardHook::wake() {
  signal_wake_fd(wake_fd_.get());
}

// Selects raw key events for one master keyboard and fills raw_down_ with the keys held now. On
// false, xi_opcode_ is left as it was, and add_hotkey_impl grabs keys when that value is negative.
bool X11KeyboardHook::follow_raw_keys() {
  Display* dpy = display_.get();
  int opcode = 0, event_base = 0, error_base = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event_base, &error_base)) return false;
  // 2.1 and later deliver raw events also while a grab is active (our own hotkeys' included).
  int major = 2, minor = 2;
  // Version 2.0 is refused and 2.1 accepted.
  if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    return false;
  }
  // The master keyboard paired with our client pointer: the one XQueryKeymap reports.
  int pointer = 0;
  XIGetClientPointer(dpy, None, &pointer);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllMasterDevices, &count);
  int keyboard = -1;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use != XIMasterKeyboard) continue;
    // The first master keyboard found is the fallback; one attached to the client pointer replaces
    // it.
    if (keyboard < 0 || devices[i].attachment == pointer) keyboard = devices[i].deviceid;
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  if (keyboard < 0) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{keyboard, sizeof(bits), bits};
  XISelectEvents(dpy, root_, &mask, 1);
  // Selected first, then read: a key that changes between the two is corrected by its event,
  // which the event thread takes after this answer.
  XQueryKeymap(dpy, reinterpret_cast<char*>(raw_down_.data()));
  // Set only once everything has succeeded, since a non-negative opcode switches add_hotkey_impl
  // to raw events.
  xi_opcode_ = opcode;
  xi_keyboard_ = keyboard;
  return true;
}

// Returns the key bitmap, 32 bytes for 256 keycodes, one bit each. The reference points at a
// member that changes with later events or queries, so it holds only while the mutex is held.
const std::array<std::uint8_t, 32>& X11KeyboardHook::keys_down_locked() {
  // No request is sent on this path; the event thread keeps the bitmap and the layout mark up to
  // date.
  if (follow_held_) return raw_down_;
  XQueryKeymap(display_.get(), reinterpret_cast<char*>(keys_down_.data()));
  // If the connection died during the query, the bitmap holds no answer, so this throws before
  // anyone reads it.
  display_.check_alive();
  // The round trip also brought in any layout change made before this call.
  take_layout_events_locked();
  return keys_down_;
}

// Finds which modifier bits Num Lock, Alt and Super use on this server, and which keycodes belong
// to each of the eight modifiers. If the map cannot be read, the earlier values stay.
void X11KeyboardHook::read_modifier_masks_locked() {
  Display* dpy = display_.get();
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return;
  auto mask_of = [&](KeySym keysym, unsigned fallback) {
    Keycode wanted = XKeysymToKeycode(dpy, keysym);
    if (wanted == 0) return fallback;
    for (int mod = 0; mod < 8; ++mod) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        // The map is one flat array with max_keypermod places per modifier. A key found in row 4
        // gives 1 << 4 = 16, which is Mod2Mask.
        if (map->modifiermap[mod * map->max_keypermod + i] == wanted) return 1u << mod;
      }
    }
    return fallback;
  };
  num_lock_mask_ = mask_of(XK_Num_Lock, Mod2Mask);
  alt_mask_ = mask_of(XK_Alt_L, Mod1Mask);
  super_mask_ = mask_of(XK_Super_L, Mod4Mask);
  for (int mod = 0; mod < 8; ++mod) {
    modifier_keycodes_[mod].clear();
    for (int i = 0; i < map->max_keypermod; ++i) {
      const Keycode keycode = map->modifiermap[mod * map->max_keypermod + i];
      // Zero marks an unused place in the row, not a key.
      if (keycode != 0) modifier_keycodes_[mod].push_back(keycode);
    }
  }
  XFreeModifiermap(map);
}

// Tells whether any key of one modifier row is held, according to raw_down_, so the answer means
// something only while raw events are followed. Keycode 37 is read from byte 4, bit 5.
bool X11KeyboardHook::modifier_row_down_locked(int index) const {
  if (index < 0 || index >= 8) return false;
  for (Keycode keycode : modifier_keycodes_[index]) {
    if (raw_down_[keycode / 8] & (1u << (keycode % 8))) return true;
  }
  return false;
}

namespace {

// The row of the modifier map that a one-bit mask names.
int row_of(unsigned mask) {
  // ControlMask is 4, or 1 << 2, and gives row 2. Zero or a mask of several bits gives -1, which
  // modifier_row_down_locked answers as not held.
  for (int row = 0; row < 8; ++row)
    if (mask == (1u << row)) return row;
  return -1;
}

}  // namespace

// Collects the callbacks of the hotkeys that a raw press completes. They are only queued in
// to_run, because the mutex is held here and event_loop runs them after releasing it.
void X11KeyboardHook::on_raw_key_locked(Keycode keycode, bool press, bool repeat,
                                        std::vector<std::shared_ptr<Callback>>& to_run) {
  if (!press) {
    // Forgetting the key on release is what lets its next press fire again.
    held_hotkey_keys_.erase(keycode);
    return;
  }
  if (repeat || !held_hotkey_keys_.insert(keycode).second) return;  // a held key repeating
  // The modifiers held as the key went down, the key itself apart.
  HotkeySpec held;
  held.ctrl = modifier_row_down_locked(ControlMapIndex);
  held.shift = modifier_row_down_locked(ShiftMapIndex);
  held.alt = modifier_row_down_locked(row_of(alt_mask_));
  held.win = modifier_row_down_locked(row_of(super_mask_));
  for (const auto& [id, registration] : hotkeys_) {
    // Grabbed hotkeys are served by the KeyPress branch of handle_event_locked instead.
    if (registration.grabbed) continue;
    const HotkeySpec& want = registration.combo;
    // All four modifiers must match exactly: Ctrl+Shift+K does not fire a hotkey for Ctrl+K. Caps
    // Lock and Num Lock are not compared, so their state does not matter.
    if (want.ctrl != held.ctrl || want.shift != held.shift || want.alt != held.alt ||
        want.win != held.win)
      continue;
    if (std::find(registration.keycodes.begin(), registration.keycodes.end(), keycode) !=
        registration.keycodes.end()) {
      // Sharing the pointer keeps the callback alive if remove_hotkey_impl erases the registration
      // before event_loop gets to run it.
      to_run.push_back(registration.callback);
    }
  }
}

// Takes only layout events out of the queue, without waiting, and leaves key events for the event
// thread. All XKB events share one type number, so the base is enough to find them.
void X11KeyboardHook::take_layout_events_locked() {
  Display* dpy = display_.get();
  XEvent event;
  while (XCheckTypedEvent(dpy, xkb_event_base_, &event)) layout_stale_ = true;
  while (XCheckTypedEvent(dpy, MappingNotify, &event)) {
    // Renews the mapping Xlib keeps on the client side, which XKeysymToKeycode relies on.
    XRefreshKeyboardMapping(&event.xmapping);
    layout_stale_ = true;
  }
}

void X11KeyboardHook::rebuild_layout_locked() {
  Display* dpy = display_.get();
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  XkbDescPtr desc = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  // Both tables go before the result is tested, so keycodes of an earlier layout are not handed
  // out when the new one cannot be read.
  keys_by_keysym_.clear();
  keys_by_name_.clear();
  if (desc == nullptr) return;  // stays stale: asked again next time
  for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc) {
    const int groups = XkbKeyNumGroups(desc, kc);
    if (groups == 0) continue;
    // Keys with fewer groups than the active one wrap, as the server does by default.
    const int group = state.group % groups;
    const int width = XkbKeyGroupWidth(desc, kc, group);
    for (int level = 0; level < width; ++level) {
      KeySym keysym = XkbKeySymEntry(desc, kc, level, group);
      if (keysym == NoSymbol) continue;
      // The level is kept because look_up_name_locked prefers the key that gives the symbol with
      // the fewest modifiers; level 0 is the plain key.
      keys_by_keysym_[keysym].push_back({static_cast<Keycode>(kc), level});
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  // A new layout may also move Alt, Super or Num Lock to other modifier bits.
  read_modifier_masks_locked();
  layout_stale_ = false;
}

// Separates two failures for the caller: known stays false for a name that means nothing, while
// known with no keycodes means that the current layout lacks the key.
X11KeyboardHook::NameKeys X11KeyboardHook::look_up_name_locked(std::string_view name) const {
  NameKeys out;
  // This key is found by position, since the symbol printed on it differs between layouts.
  if (ascii_lower(name) == "iso102") {
    out.known = true;
    out.keycodes = {static_cast<Keycode>(*evdev_code_for_key_name("iso102") + X_KEYCODE_OFFSET)};
    return out;
  }
  std::vector<KeySym> keysyms = keysyms_for_name(name);
  if (keysyms.empty()) return out;
  out.known = true;
  for (KeySym keysym : keysyms) {
    auto found = keys_by_keysym_.find(keysym);
    if (found == keys_by_keysym_.end()) continue;
    // Chosen for each keysym apart: a symbol at level 0 on one key and level 2 on another keeps
    // only the first key, while "shift" still collects both its left and right keys.
    int lowest = INT_MAX;
    for (const KeyAtLevel& key : found->second) lowest = std::min(lowest, key.level);
    for (const KeyAtLevel& key : found->second) {
      if (key.level == lowest) out.keycodes.push_back(key.keycode);
    }
  }
  // One key can carry several keysyms of the same name, such as Alt_L and Meta_L for "lalt", and
  // would otherwise be listed twice.
  std::sort(out.keycodes.begin(), out.keycodes.end());
  out.keycodes.erase(std::unique(out.keycodes.begin(), out.keycodes.end()), out.keycodes.end());
  return out;
}

// The result points into the cache, so it is valid only under the mutex and until a rebuild or a
// refill empties the cache. A caller that needs it longer must copy it, as add_hotkey_impl does.
const std::vector<X11KeyboardHook::Keycode>& X11KeyboardHook::keycodes_for_name_locked(
    std::string_view name) {
  if (layout_stale_) rebuild_layout_locked();
  auto found = keys_by_name_.find(name);
  if (found == keys_by_name_.end()) {
    NameKeys keys = look_up_name_locked(name);
    if (!keys.known) throw InputError("touche inconnue « " + std::string(name) + " »");
    // layout_stale_ is still true here only when the rebuild above could not read the layout.
    if (keys.keycodes.empty() || layout_stale_) {
      // Not kept: a layout that could not be read is asked again next time.
      throw InputError("la touche « " + std::string(name) +
                       " » n'existe pas dans la disposition du clavier active");
    }
    // The whole cache is dropped at the limit; the names still in use are looked up again on
    // demand.
    if (keys_by_name_.size() >= MAX_CACHED_NAMES) keys_by_name_.clear();
    found = keys_by_name_.emplace(std::string(name), std::move(keys)).first;
  }
  return found->second.keycodes;
}

bool X11KeyboardHook::is_pressed_impl(std::string_view name) {
  Session session(*this);
  // Read before the name is resolved: without followed events, this call also collects pending
  // layout changes, so the lookup below uses the layout that goes with the bitmap.
  const std::array<std::uint8_t, 32>& keys = keys_down_locked();
  // Any one key is enough, so "shift" is pressed when either Shift key is.
  for (Keycode keycode : keycodes_for_name_locked(name)) {
    if (keys[keycode / 8] & (1u << (keycode % 8))) return true;
  }
  return false;
}

bool X11KeyboardHook::is_scan_code_pressed_impl(int scan_code) {
  const int keycode = scan_code + X_KEYCODE_OFFSET;
  // The bitmap ends at keycode 255; a higher code is answered without touching the connection.
  if (keycode > 255) return false;
  Session session(*this);
  const std::array<std::uint8_t, 32>& keys = keys_down_locked();
  return (keys[keycode / 8] & (1u << (keycode % 8))) != 0;
}

// Builds the modifier bits as X reports them in an event's state, for the grabs and for the
// comparison in handle_event_locked.
unsigned X11KeyboardHook::hotkey_mask(const HotkeySpec& combo) const {
  unsigned mask = 0;
  if (combo.ctrl) mask |= ControlMask;
  if (combo.shift) mask |= ShiftMask;
  if (combo.alt) mask |= alt_mask_;
  if (combo.win) mask |= super_mask_;
  return mask;
}

std::vector<unsigned> X11KeyboardHook::lock_variants() const {
  // X grabs match the modifier state exactly, so a hotkey needs one grab for each combination of
  // Caps Lock and Num Lock. With Num Lock on Mod2 these are 0, 2, 16 and 18.
  return {0u, static_cast<unsigned>(LockMask), num_lock_mask_, LockMask | num_lock_mask_};
}

void X11KeyboardHook::ungrab_locked(Keycode keycode, unsigned modifiers) {
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  for (unsigned variant : lock_variants()) {
    xcb_void_cookie_t cookie =
        xcb_ungrab_key_checked(connection, keycode, static_cast<xcb_window_t>(root_),
                               static_cast<std::uint16_t>(modifiers | variant));
    // Checked, so that an error comes back here instead of to Xlib's handler, which would end
    // the process; an ungrab that fails leaves nothing to undo.
    std::free(xcb_request_check(connection, cookie));
  }
}

void X11KeyboardHook::add_hotkey_impl(HotkeyId id, const HotkeySpec& combo, Callback callback) {
  Session session(*this);
  Registration registration;
  // Applies a layout change already waiting in the queue, so that the key name is resolved against
  // the current layout.
  take_layout_events_locked();
  registration.keycodes = keycodes_for_name_locked(combo.key);
  registration.modifiers = hotkey_mask(combo);
  registration.combo = combo;
  registration.callback = std::make_shared<Callback>(std::move(callback));
  // Nothing is claimed from the server on this path, so grab_counts_ stays untouched and the
  // refusal below cannot occur.
  if (xi_opcode_ >= 0) {
    // Watched through the raw events: the combination stays the focused window's too.
    hotkeys_.emplace(id, std::move(registration));
    return;
  }
  registration.grabbed = true;
  xcb_connection_t* connection = XGetXCBConnection(display_.get());

  std::vector<Keycode> grabbed;
  for (Keycode keycode : registration.keycodes) {
    auto key = std::make_pair(keycode, registration.modifiers);
    // Another hotkey of this hook already holds the same key and modifiers; a second grab is not
    // needed, only a higher count at the end.
    if (grab_counts_.count(key) != 0) {
      grabbed.push_back(keycode);
      continue;
    }
    bool refused = false;
    std::vector<xcb_void_cookie_t> cookies;
    // All four requests are sent before any reply is awaited, which saves a round trip for each.
    // The checked form returns a refusal here as an error.
    for (unsigned variant : lock_variants()) {
      cookies.push_back(
          xcb_grab_key_checked(connection, 1, static_cast<xcb_window_t>(root_),
                               static_cast<std::uint16_t>(registration.modifiers | variant),
                               keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    for (xcb_void_cookie_t cookie : cookies) {
      xcb_generic_error_t* error = xcb_request_check(connection, cookie);
      if (error != nullptr) refused = true;
      std::free(error);
    }
    if (refused) {
      // Some of the four variants may have been granted before one was refused, so all are
      // released.
      ungrab_locked(keycode, registration.modifiers);
      for (Keycode done : grabbed) {
        auto done_key = std::make_pair(done, registration.modifiers);
        // A count of zero means that the grab was made in this call; one that serves an earlier
        // hotkey must stay.
        if (grab_counts_.count(done_key) == 0) ungrab_locked(done, registration.modifiers);
      }
      // A lost connection is reported as such, not as a conflict with another application.
      display_.check_alive();
      throw InputError("le raccourci « " + hotkey_text(combo) +
                       " » est déjà pris par une autre application");
    }
    grabbed.push_back(keycode);
  }
  // Counted only after every key was granted, so the failure path above has no counts to take
  // back.
  for (Keycode keycode : registration.keycodes) {
    ++grab_counts_[std::make_pair(keycode, registration.modifiers)];
  }
  hotkeys_.emplace(id, std::move(registration));
}

bool X11KeyboardHook::remove_hotkey_impl(HotkeyId id) {
  Session session(*this);
  auto found = hotkeys_.find(id);
  if (found == hotkeys_.end()) return false;
  // A hotkey watched through raw events holds no grab, so it gets an empty list and only its
  // registration is erased.
  for (Keycode keycode : found->second.grabbed ? found->second.keycodes : std::vector<Keycode>{}) {
    auto key = std::make_pair(keycode, found->second.modifiers);
    auto count = grab_counts_.find(key);
    // With two hotkeys on one grab, the first removal takes the count from 2 to 1 and keeps it;
    // the second reaches 0 and releases it.
    if (count != grab_counts_.end() && --count->second == 0) {
      grab_counts_.erase(count);
      ungrab_locked(keycode, found->second.modifiers);
      // A keycode left in the set would make the first press after a new grab look like a repeat.
      held_hotkey_keys_.erase(keycode);
    }
  }
  hotkeys_.erase(found);
  return true;
}

// Sorts one event: raw keys, layout changes, or the presses and releases that grabs deliver.
// Callbacks are added to to_run, not run.
void X11KeyboardHook::handle_event_locked(XEvent& event,
                                          std::vector<std::shared_ptr<Callback>>& to_run) {
  if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
    // The data of a generic event must be fetched separately, and freed once this succeeds.
    if (XGetEventData(display_.get(), &event.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      // Only the chosen master keyboard counts, and the range keeps the index within the 32 bytes
      // of raw_down_.
      if (raw->deviceid == xi_keyboard_ && raw->detail > 0 && raw->detail < 256) {
        const bool press = event.xcookie.evtype == XI_RawKeyPress;
        // Matched before the key counts as held: its own modifier bit is not part of it.
        on_raw_key_locked(static_cast<Keycode>(raw->detail), press, (raw->flags & XIKeyRepeat) != 0,
                          to_run);
        // Keycode 38 is byte 4, bit 6, so the mask is 0x40.
        const auto bit = static_cast<std::uint8_t>(1u << (raw->detail % 8));
        std::uint8_t& byte = raw_down_[static_cast<std::size_t>(raw->detail / 8)];
        if (press) byte |= bit;
        if (event.xcookie.evtype == XI_RawKeyRelease) byte &= static_cast<std::uint8_t>(~bit);
      }
      XFreeEventData(display_.get(), &event.xcookie);
    }
    return;
  }
  if (event.type == xkb_event_base_) {
    // A group switch counts too, because the tables hold only the group active when they were
    // built.
    layout_stale_ = true;
    return;
  }
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    layout_stale_ = true;
    return;
  }
  if (event.type == KeyRelease) {
    held_hotkey_keys_.erase(static_cast<Keycode>(event.xkey.keycode));
    return;
  }
  if (event.type != KeyPress) return;
  const Keycode keycode = static_cast<Keycode>(event.xkey.keycode);
  if (!held_hotkey_keys_.insert(keycode).second) return;  // a repeat of a held key
  const unsigned relevant = ControlMask | ShiftMask | alt_mask_ | super_mask_;
  // Drops Caps Lock, Num Lock and mouse button bits: a state of 20, Ctrl with Num Lock on Mod2,
  // becomes 4 and matches a plain Ctrl hotkey.
  const unsigned modifiers = event.xkey.state & relevant;
  for (const auto& [id, registration] : hotkeys_) {
    if (registration.modifiers != modifiers) continue;
    if (std::find(registration.keycodes.begin(), registration.keycodes.end(), keycode) !=
        registration.keycodes.end()) {
      to_run.push_back(registration.callback);
    }
  }
}

// Drains the queue under the mutex, runs the collected callbacks without it, then sleeps until the
// X socket or the wake descriptor has something. It ends when stop_ is set or the connection is
// lost.
void X11KeyboardHook::event_loop() {
  const int x_fd = ConnectionNumber(display_.get());
  while (!stop_.load()) {
    std::vector<std::shared_ptr<Callback>> to_run;
    {
      std::lock_guard lock(display_.mutex());
      if (display_.lost()) return;
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        handle_event_locked(event, to_run);
      }
      if (display_.lost()) return;
    }
    // The mutex is free here, so a callback may itself add or remove a hotkey or test a key; with
    // the mutex held, that would deadlock.
    for (const auto& callback : to_run) {
      try {
        (*callback)();
      } catch (...) {
        // A failing callback must not end the facility's thread, which serves every hotkey.
      }
    }
    // The socket alone is not enough: events that another thread's request has already read into
    // the queue no longer show on it, and the destructor also needs a way to end the wait.
    wait_readable_or_woken(x_fd, wake_fd_.get());
  }
}

}  // namespace quorix
