#include "platform/windows/notify_icon_tray.h"

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/windows/basics/wide_text.h"
#include "platform/windows/gdi_icon.h"
#include "platform/windows/window_class.h"

namespace quorix {

namespace {

constexpr const wchar_t* TRAY_WINDOW_CLASS = L"QuorixTrayWindow";
constexpr UINT TRAY_STOP_MESSAGE = WM_APP + 2;
// The icon's thread makes its window and asks the shell for the icon; on a busy machine, or
// while Explorer itself starts, that takes a while.
constexpr std::chrono::seconds TRAY_START_WAIT{30};
// How long stop() waits for the icon's thread to take the icon away: bounded, since an action
// that runs there at that moment may itself be waiting for the thread that stops the icon; long
// enough for Wine, whose notification area takes 2 s to let an icon go.
constexpr std::chrono::seconds TRAY_STOP_WAIT{10};

void run_tray_action(const std::function<void()>& action) {
  try {
    if (action) action();
  } catch (...) {
    // Actions run on the icon's thread, where a failure has nobody to go to.
  }
}

bool append_entries(HMENU menu, const std::vector<TrayMenuEntry>& entries, NativeTrayMenu& native) {
  for (const TrayMenuEntry& entry : entries) {
    const std::wstring label = windows::to_wide(entry.label);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
    item.fType = MFT_STRING;
    item.dwTypeData = const_cast<wchar_t*>(label.c_str());
    item.fState = MFS_ENABLED;
    if (entry.is_default) item.fState |= MFS_DEFAULT;
    switch (entry.kind) {
      case TrayMenuEntry::Kind::Radio:
        item.fType |= MFT_RADIOCHECK;
        if (entry.checked) item.fState |= MFS_CHECKED;
        break;
      case TrayMenuEntry::Kind::Disabled:
        item.fState = MFS_DISABLED;
        break;
      case TrayMenuEntry::Kind::Submenu: {
        HMENU child = CreatePopupMenu();
        if (child == nullptr) return false;
        if (!append_entries(child, entry.children, native)) {
          DestroyMenu(child);
          return false;
        }
        item.fMask |= MIIM_SUBMENU;
        item.hSubMenu = child;
        break;
      }
      case TrayMenuEntry::Kind::Action:
        break;
    }
    item.wID = 0;
    if (entry.kind != TrayMenuEntry::Kind::Submenu && entry.kind != TrayMenuEntry::Kind::Disabled) {
      native.actions.push_back(entry.action);
      item.wID = static_cast<UINT>(native.actions.size());
      if (entry.is_default && native.default_id == 0) native.default_id = item.wID;
    }
    // The item owns its submenu from here on.
    if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
      if (item.hSubMenu != nullptr) DestroyMenu(item.hSubMenu);
      return false;
    }
  }
  return true;
}

const TrayMenuEntry* find_default(const std::vector<TrayMenuEntry>& entries) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.is_default && entry.kind != TrayMenuEntry::Kind::Disabled &&
        entry.kind != TrayMenuEntry::Kind::Submenu)
      return &entry;
    if (const TrayMenuEntry* found = find_default(entry.children)) return found;
  }
  return nullptr;
}

}  // namespace

NativeTrayMenu::NativeTrayMenu(NativeTrayMenu&& other) noexcept
    : menu(std::exchange(other.menu, nullptr)),
      actions(std::move(other.actions)),
      default_id(std::exchange(other.default_id, 0)) {}

NativeTrayMenu& NativeTrayMenu::operator=(NativeTrayMenu&& other) noexcept {
  if (this != &other) {
    if (menu != nullptr) DestroyMenu(menu);
    menu = std::exchange(other.menu, nullptr);
    actions = std::move(other.actions);
    default_id = std::exchange(other.default_id, 0);
  }
  return *this;
}

NativeTrayMenu::~NativeTrayMenu() {
  if (menu != nullptr) DestroyMenu(menu);  // submenus with it
}

NativeTrayMenu build_native_tray_menu(const std::vector<TrayMenuEntry>& entries) {
  NativeTrayMenu native;
  native.menu = CreatePopupMenu();
  if (native.menu == nullptr) return native;
  if (!append_entries(native.menu, entries, native)) {
    DestroyMenu(native.menu);
    native.menu = nullptr;
    native.actions.clear();
    native.default_id = 0;
  }
  return native;
}

struct NotifyIconState : std::enable_shared_from_this<NotifyIconState> {
  std::wstring tip;
  RgbaImage image;
  std::function<std::vector<TrayMenuEntry>()> build_menu;
  UINT taskbar_created = 0;
  static constexpr unsigned ICON_ID = 1;

  std::thread thread;
  std::atomic<DWORD> thread_id{0};

  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;  // the thread has answered whether the icon was added
  bool added = false;    // the shell shows the icon
  bool stopped = false;
  HWND window = nullptr;

  // --- the icon's thread ---

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<NotifyIconState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state != nullptr) {
      if (message == NotifyIconTrayIcon::CALLBACK_MESSAGE) {
        // Without NIM_SETVERSION the low word is the mouse message itself.
        const UINT event = LOWORD(l);
        if (event == WM_LBUTTONUP) state->run_default();
        if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) state->show_menu(window);
        return 0;
      }
      if (message == TRAY_STOP_MESSAGE) {
        state->take_away();
        PostQuitMessage(0);
        return 0;
      }
      if (state->taskbar_created != 0 && message == state->taskbar_created) {
        state->add_again(window);
        return 0;
      }
    }
    return DefWindowProcW(window, message, w, l);
  }

  static bool register_class() {
    static const bool registered =
        windows::register_window_class(TRAY_WINDOW_CLASS, window_procedure);
    return registered;
  }

  NOTIFYICONDATAW icon_data(HWND target, HICON icon) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = target;
    data.uID = ICON_ID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = NotifyIconTrayIcon::CALLBACK_MESSAGE;
    data.hIcon = icon;
    std::wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    return data;
  }

  void serve() {
    thread_id = GetCurrentThreadId();
    taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    HWND made = nullptr;
    if (register_class()) {
      // A hidden top-level window rather than a message-only one: only top-level windows hear
      // Explorer's "TaskbarCreated" broadcast.
      made = CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_WINDOW_CLASS, tip.c_str(), WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    UniqueIcon own_icon = icon_from_image(image);
    HICON icon = own_icon ? own_icon.get() : LoadIconW(nullptr, IDI_APPLICATION);
    bool shown = false;
    if (made != nullptr) {
      NOTIFYICONDATAW data = icon_data(made, icon);
      shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }
    bool stop_came = false;
    {
      std::lock_guard lock(mutex);
      window = made;
      added = shown;
      started = true;
      stop_came = stopped;
    }
    changed.notify_all();
    if (!shown) {
      if (made != nullptr) DestroyWindow(made);
      std::lock_guard lock(mutex);
      window = nullptr;
      return;
    }
    // A stop() that came while the icon was being added found no window to ask.
    if (stop_came) {
      take_away();
      return;
    }
    icon_handle = icon;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    take_away();
    // `own_icon` goes now, after the shell has let go of it.
  }

  HICON icon_handle = nullptr;  // the icon's thread only

  // The shell is never called under the lock: it may send our window a message meanwhile,
  // whose handling takes the lock. `window` and `added` change on the icon's thread only.
  void add_again(HWND target) {
    if (is_stopped()) return;
    NOTIFYICONDATAW data = icon_data(target, icon_handle);
    const bool shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    std::lock_guard lock(mutex);
    added = shown;
  }

  // The icon leaves the notification area and its window goes. The icon's thread only.
  void take_away() {
    HWND target = nullptr;
    bool shown = false;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      target = window;
      shown = added;
    }
    if (shown && target != nullptr) {
      NOTIFYICONDATAW data = icon_data(target, nullptr);
      data.uFlags = 0;
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (target != nullptr) DestroyWindow(target);
    {
      std::lock_guard lock(mutex);
      added = false;
      window = nullptr;
    }
    changed.notify_all();
  }

  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  std::vector<TrayMenuEntry> entries_now() {
    try {
      return build_menu ? build_menu() : std::vector<TrayMenuEntry>{};
    } catch (...) {
      return {};
    }
  }

  void run_default() {
    if (is_stopped()) return;
    const std::vector<TrayMenuEntry> entries = entries_now();
    if (const TrayMenuEntry* entry = find_default(entries)) run_tray_action(entry->action);
  }

  void show_menu(HWND owner) {
    if (is_stopped()) return;
    NativeTrayMenu native = build_native_tray_menu(entries_now());
    if (native.menu == nullptr) return;
    if (native.default_id != 0) SetMenuDefaultItem(native.menu, native.default_id, FALSE);
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground, the menu would not close when the player clicks elsewhere.
    SetForegroundWindow(owner);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        native.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen == 0 || chosen > native.actions.size() || is_stopped()) return;
    run_tray_action(native.actions[chosen - 1]);
  }

  // --- any thread ---

  void stop() {
    if (GetCurrentThreadId() == thread_id.load()) {
      // From one of the icon's own actions (the quit entry): the loop ends once it returns.
      take_away();
      PostQuitMessage(0);
      return;
    }
    std::unique_lock lock(mutex);
    if (stopped && !added) return;
    stopped = true;
    if (!started || window == nullptr) return;  // serve() takes the icon away itself
    PostMessageW(window, TRAY_STOP_MESSAGE, 0, 0);
    changed.wait_for(lock, TRAY_STOP_WAIT, [this] { return !added; });
  }

  void end_thread() {
    if (!thread.joinable()) return;
    if (std::this_thread::get_id() == thread.get_id()) {
      // Destroyed by its own action: the thread holds the state and ends when the action
      // returns; nobody is left to join it.
      thread.detach();
      return;
    }
    {
      std::lock_guard lock(mutex);
      if (window != nullptr) PostMessageW(window, TRAY_STOP_MESSAGE, 0, 0);
    }
    const DWORD id = thread_id.load();
    if (id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
    thread.join();
  }
};

NotifyIconTrayIcon::NotifyIconTrayIcon(std::shared_ptr<NotifyIconState> state)
    : state_(std::move(state)) {}

NotifyIconTrayIcon::~NotifyIconTrayIcon() {
  state_->stop();
  state_->end_thread();
}

HWND NotifyIconTrayIcon::window() const {
  std::lock_guard lock(state_->mutex);
  return state_->window;
}

unsigned NotifyIconTrayIcon::icon_id() const {
  return NotifyIconState::ICON_ID;
}

void NotifyIconTrayIcon::stop_impl() {
  state_->stop();
}

void NotifyIconTrayIcon::refresh_menu_impl() {
  // Nothing to prepare: the menu is built from the settings' menu builder each time it opens, so it
  // always shows the profiles of that moment.
}

std::unique_ptr<TrayIcon> NotifyIconTray::start_impl(TrayIconSettings icon_spec) {
  auto state = std::make_shared<NotifyIconState>();
  state->tip = windows::to_wide(icon_spec.title);
  state->image = std::move(icon_spec.image);
  state->build_menu = std::move(icon_spec.build_menu);
  state->thread = std::thread([state] { state->serve(); });
  auto icon = std::make_unique<NotifyIconTrayIcon>(state);
  bool shown = false;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait_for(lock, TRAY_START_WAIT, [&] { return state->started; });
    shown = state->started && state->added;
  }
  if (!shown) return nullptr;  // the icon's destructor ends its thread
  return icon;
}

}  // namespace quorix
