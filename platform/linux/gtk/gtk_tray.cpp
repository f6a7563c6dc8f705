/*
 * Puts an icon with a menu in the desktop's tray, through AppIndicator when a StatusNotifier
 * watcher answers and through GtkStatusIcon otherwise. An action thread builds the menu entries
 * and runs the user's actions, while the GTK thread, reached through run_on_ui, handles the
 * widgets. A click goes from GTK to the action queue, and the action is followed by a rebuild that
 * returns to GTK. The mutex guards the queue and its flags; the widget fields rely on staying on
 * the GTK thread. Teardown keeps an order: stop(), end_thread(), then removal of the icon's
 * folder.
 */
#include "platform/linux/gtk/gtk_tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorix {

// Action threads of icons destroyed on their own action thread (the quit entry can end with
// the icon's owner letting it go): they cannot join themselves, so the facility joins them.
struct GtkTrayThreadYard {
  // Guards `threads`, which end_thread() extends from the action threads themselves.
  std::mutex mutex;
  std::vector<std::thread> threads;
  ~GtkTrayThreadYard() {
    for (std::thread& thread : threads) {
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
  }
};

namespace {

using Seconds = std::chrono::duration<double>;
// Limit for one answer from the GTK thread, and for the action queue to empty in drain_actions().
constexpr Seconds UI_ANSWER_TIMEOUT{5.0};
// stop() can spend this twice, once on the action under way and once on releasing the widgets, so
// about 4 seconds at worst.
constexpr Seconds STOP_WAIT{2.0};
// AppIndicator has no "menu about to show" signal: the menu is rebuilt this often so that its
// check marks follow changes made elsewhere.
constexpr Seconds MENU_REFRESH_PERIOD{2.0};
// Serves both as the bus name and as the interface whose property is read.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A StatusNotifierWatcher with a host that shows its items (a watcher alone, with no panel
// behind it, shows nothing). A watcher that does not tell about hosts is taken at its word.
bool watcher_present() {
  // Each D-Bus call below blocks for at most 1000 ms. No session bus, or no owner for the name,
  // means no watcher, and start_impl() then falls back to the status icon.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, &error);
  bool present = false;
  if (reply != nullptr) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    present = owned;
    g_variant_unref(reply);
  }
  // GLib wants the error pointer to be null when a call begins; clearing it here lets the second
  // call reuse it.
  if (error != nullptr) g_clear_error(&error);
  if (present) {
    GVariant* host = g_dbus_connection_call_sync(
        bus, WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (host != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(host, "(v)", &value);
      // `present` is already true here and changes only on a boolean answer. A host property of
      // false gives false; a failed call or another type leaves true.
      if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        present = g_variant_get_boolean(value);
      // Unpacking "v" gives a new reference, separate from the one on the reply.
      if (value != nullptr) g_variant_unref(value);
      g_variant_unref(host);
    }
    if (error != nullptr) g_error_free(error);
  }
  g_object_unref(bus);
  return present;
}

// An XEmbed system tray on the display (the selection _NET_SYSTEM_TRAY_S{screen} has an owner):
// without one, as on a stock desktop that only knows StatusNotifier items or none at all, a
// status icon is never seen. GTK thread only.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  // Under Wayland the display is not an X11 one, and the X calls below would have nothing to work
  // on.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string name =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  // For screen 0 the name is "_NET_SYSTEM_TRAY_S0". False asks X to create the atom if needed, so
  // a tray that has never run shows up as a selection without an owner.
  const Atom selection = XInternAtom(xdisplay, name.c_str(), False);
  return XGetSelectionOwner(xdisplay, selection) != None;
}

// Tries the session's runtime folder first, then /tmp. mkdtemp() makes a new folder open to its
// owner alone and replaces the X's in `pattern` in place, so the string returned is the real path.
// Throws when neither base works.
std::filesystem::path make_private_dir() {
  std::vector<std::string> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    bases.emplace_back(runtime);
  }
  bases.emplace_back("/tmp");
  for (const std::string& base : bases) {
    std::string pattern = base + "/quorix-tray-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  throw std::runtime_error("no private folder for the tray icon");
}

// Copies the image into a new pixbuf that the caller owns. The byte count must match the size
// exactly: 32 by 32 needs 32 * 32 * 4 = 4096 bytes. Anything else gives a transparent 16 by 16
// image, so the icon can still be created.
GdkPixbuf* pixbuf_copy(const RgbaImage& image) {
  const bool usable = image.width > 0 && image.height > 0 &&
                      image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
  const int width = usable ? image.width : 16;
  const int height = usable ? image.height : 16;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  if (pixbuf == nullptr) throw std::runtime_error("no memory for the tray image");
  gdk_pixbuf_fill(pixbuf, 0);
  if (usable) {
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Goes row by row because GdkPixbuf may pad its rows: the source advances by width * 4 bytes,
    // the target by `stride`.
    for (int y = 0; y < height; ++y) {
      std::copy_n(&image.rgba[static_cast<std::size_t>(y) * width * 4], width * 4,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride);
    }
  }
  return pixbuf;
}

// Makes a name fit for a file and an icon lookup: "my app.1" becomes "my_app_1". It works on
// bytes, so a two-byte UTF-8 letter becomes two underscores. An empty identifier gives "tray".
std::string sanitised(const std::string& identifier) {
  std::string name;
  for (char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name.empty() ? "tray" : name;
}

// A text form of the menu's shape: when a rebuilt menu has the same, its widgets are kept (the
// AppIndicator menu is then not exported again) and only its actions are replaced.
void append_signature(std::string& out, const std::vector<TrayMenuEntry>& entries) {
  for (const TrayMenuEntry& entry : entries) {
    out += std::to_string(static_cast<int>(entry.kind));
    out += entry.checked ? '+' : '-';
    out += entry.is_default ? '*' : '.';
    // The length before the label keeps shapes apart even when labels contain the marks used here.
    // A plain entry "Mute" without children gives its kind number followed by "-.4:Mute()".
    out += std::to_string(entry.label.size()) + ':' + entry.label + '(';
    append_signature(out, entry.children);
    out += ')';
  }
}

}  // namespace

using Action = std::shared_ptr<std::function<void()>>;

// What the icon, the action thread and the pending GTK work share. Each of them holds it by shared
// pointer, so a callback that arrives after the icon has gone still finds a live object and sees
// `stopped`. `stopped` refuses new work; `quit`, set later, ends the thread's loop.
struct GtkTrayState : std::enable_shared_from_this<GtkTrayState> {
  GtkTray::UiDispatcher run_on_ui;
  std::string identifier;
  std::string title;
  RgbaImage image;
  std::function<std::vector<TrayMenuEntry>()> build_menu;
  GtkTrayIcon::Backend backend = GtkTrayIcon::Backend::StatusIcon;
  std::filesystem::path private_dir;
  std::filesystem::path icon_file;
  std::string icon_name;

  // The action thread and its queue.
  std::mutex mutex;
  // `wake` tells the action thread about new tasks or the end; `idle` tells waiters that a task
  // has finished or the queue was cleared.
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  bool stopped = false;
  bool quit = false;
  // True while a task runs outside the lock; an empty queue alone does not mean that the thread is
  // idle.
  bool running = false;
  std::thread thread;
  std::atomic<std::thread::id> action_thread_id{};
  // Learnt when work first arrives on the GTK thread. Until then it matches no running thread, and
  // on_ui_thread() answers false.
  std::atomic<std::thread::id> ui_thread_id{};

  // Owned by the GTK thread.
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* menu = nullptr;  // a reference of ours
  GtkWidget* default_item = nullptr;
  std::string signature;
  // Each entry takes a place, with null for one that has no action, so that the numbers stored in
  // the menu items keep matching.
  std::vector<Action> actions;  // by item number, in menu order
  Action default_action;
  std::vector<gulong> icon_handlers;

  bool on_action_thread() const { return action_thread_id.load() == std::this_thread::get_id(); }
  bool on_ui_thread() const { return ui_thread_id.load() == std::this_thread::get_id(); }

  // --- action thread ---

  void start_thread() {
    // The thread's own shared pointer keeps the state alive until serve() returns, so the state
    // cannot go away by itself: end_thread() has to be called.
    thread = std::thread([self = shared_from_this()] { self->serve(); });
  }

  // Takes one task at a time, in order, until `quit`. A wait that times out stands for a periodic
  // rebuild.
  void serve() {
    action_thread_id = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    while (true) {
      const bool woken =
          wake.wait_for(lock, MENU_REFRESH_PERIOD, [this] { return quit || !queue.empty(); });
      if (quit) break;
      std::function<void()> task;
      if (!woken) {
        // A status icon needs no periodic rebuild: on_icon_popup() rebuilds its menu just before
        // showing it.
        if (stopped || backend != GtkTrayIcon::Backend::AppIndicator) continue;
        task = [this] { rebuild(false, 0, 0); };
      } else {
        task = std::move(queue.front());
        queue.pop_front();
      }
      // Checked under the same lock as stop() sets it: once stop() has returned, nothing new
      // starts.
      if (stopped) continue;
      running = true;
      // The lock is released during the task, since actions and rebuilds may call post() or
      // is_stopped(), which take the same mutex.
      lock.unlock();
      try {
        task();
      } catch (...) {
        // An action's failure is the action's; the tray goes on serving.
      }
      lock.lock();
      running = false;
      idle.notify_all();
    }
  }

  // After stop() or end_thread() the task is dropped and the result is false.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (stopped || quit) return false;
    queue.push_back(std::move(task));
    wake.notify_one();
    return true;
  }

  // Builds the entries on this thread and hands them to the GTK thread.
  void rebuild(bool popup, guint button, guint32 time) {
    std::vector<TrayMenuEntry> entries;
    try {
      entries = build_menu ? build_menu() : std::vector<TrayMenuEntry>{};
    } catch (...) {
      return;  // the menu stays as it was
    }
    run_on_ui([self = shared_from_this(), entries = std::move(entries), popup, button, time] {
      self->ui_thread_id = std::this_thread::get_id();
      // The new entries go in before the popup, so the menu opens with current check marks.
      self->apply_menu(entries);
      if (popup) self->popup_menu(button, time);
    });
  }

  // Queues the action, then a rebuild so that the menu shows its effects. The captured pointer
  // keeps the function alive even if apply_menu() replaces the list meanwhile. If the action
  // throws, serve() catches it and this rebuild is skipped.
  void run_action(const Action& action) {
    if (!action || !*action) return;
    post([self = shared_from_this(), action] {
      (*action)();
      self->rebuild(false, 0, 0);
    });
  }

  // --- GTK thread ---

  struct ItemData {
    std::weak_ptr<GtkTrayState> state;
    std::size_t index = 0;
  };

  static void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    auto state = item->state.lock();
    if (!state || item->index >= state->actions.size()) return;
    state->run_action(state->actions[item->index]);
  }

  static void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

  // Builds the widgets and numbers the entries depth first, a submenu before its children. With
  // entries A, B (children C, D) and E, the numbers are 0, 1, 2, 3 and 4. The three output
  // arguments are shared by the recursive calls, so the numbering runs on across levels.
  GtkWidget* build_gtk_menu(const std::vector<TrayMenuEntry>& entries,
                            std::vector<Action>& new_actions, Action& new_default,
                            GtkWidget*& new_default_item) {
    GtkWidget* shell = gtk_menu_new();
    for (const TrayMenuEntry& entry : entries) {
      GtkWidget* item = nullptr;
      if (entry.kind == TrayMenuEntry::Kind::Radio) {
        item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
        // Set before the handler is connected below: GTK emits "activate" when the state changes,
        // and connecting first would run the entry's action during the build.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      } else {
        item = gtk_menu_item_new_with_label(entry.label.c_str());
      }
      const std::size_t index = new_actions.size();
      new_actions.push_back(entry.action && entry.kind != TrayMenuEntry::Kind::Disabled
                                ? std::make_shared<std::function<void()>>(entry.action)
                                : nullptr);
      if (entry.kind == TrayMenuEntry::Kind::Disabled) gtk_widget_set_sensitive(item, FALSE);
      if (entry.kind == TrayMenuEntry::Kind::Submenu) {
        gtk_menu_item_set_submenu(
            GTK_MENU_ITEM(item),
            build_gtk_menu(entry.children, new_actions, new_default, new_default_item));
      } else if (entry.kind != TrayMenuEntry::Kind::Disabled) {
        g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                              new ItemData{weak_from_this(), index}, free_item_data,
                              static_cast<GConnectFlags>(0));
      }
      // The first default found wins. Children are visited before this test, so a default child
      // comes ahead of the submenu entry that holds it.
      if (entry.is_default && !new_default_item) {
        new_default_item = item;
        // Read through the index because the recursive call may have grown the vector and moved
        // its elements.
        new_default = new_actions[index];
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    gtk_widget_show_all(shell);
    return shell;
  }

  // Installs a freshly built menu, or just its actions when the shape is unchanged. It does
  // nothing after stop() or before the indicator or status icon exists, so create_icon() must make
  // the icon first.
  void apply_menu(const std::vector<TrayMenuEntry>& entries) {
    if (is_stopped() || (indicator == nullptr && status_icon == nullptr)) return;
    std::string new_signature;
    append_signature(new_signature, entries);
    std::vector<Action> new_actions;
    Action new_default;
    GtkWidget* new_default_item = nullptr;
    GtkWidget* shell = build_gtk_menu(entries, new_actions, new_default, new_default_item);
    if (menu != nullptr && new_signature == signature) {
      // Same shape: keep the widgets, take the new actions.
      gtk_widget_destroy(shell);
      // default_item stays as it is: it points into the kept menu, whereas new_default_item went
      // with the discarded shell.
      actions = std::move(new_actions);
      default_action = std::move(new_default);
      return;
    }
    // Turns the floating reference into one of ours, which release_ui() or the next replacement
    // gives back.
    g_object_ref_sink(shell);
    GtkWidget* old = menu;
    menu = shell;
    default_item = new_default_item;
    signature = std::move(new_signature);
    actions = std::move(new_actions);
    default_action = std::move(new_default);
    if (indicator != nullptr) {
      app_indicator_set_menu(indicator, GTK_MENU(menu));
      app_indicator_set_secondary_activate_target(indicator, default_item);
    }
    // The old menu goes only after the indicator has been given the new one and its new default
    // item.
    if (old != nullptr) {
      gtk_widget_destroy(old);
      g_object_unref(old);
    }
  }

  void popup_menu(guint button, guint32 time) {
    if (is_stopped() || menu == nullptr || status_icon == nullptr) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, status_icon,
                   button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static void on_icon_activate(GtkStatusIcon*, gpointer data) {
    auto* state = static_cast<GtkTrayState*>(data);
    state->run_action(state->default_action);
  }

  static void on_icon_popup(GtkStatusIcon*, guint button, guint32 time, gpointer data) {
    auto* state = static_cast<GtkTrayState*>(data);
    // The menu is not shown at once: the request goes through the action thread for fresh entries,
    // and rebuild() carries the button and time of the event back to popup_menu().
    state->post(
        [self = state->shared_from_this(), button, time] { self->rebuild(true, button, time); });
  }

  bool create_icon(const std::vector<TrayMenuEntry>& entries) {
    // Creation may arrive late, after start_impl() has given up waiting and stopped the state;
    // nothing must appear then.
    if (is_stopped()) return false;
    if (backend == GtkTrayIcon::Backend::AppIndicator) {
      indicator = app_indicator_new_with_path(identifier.c_str(), icon_name.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                              private_dir.c_str());
      if (indicator == nullptr) return false;
      app_indicator_set_title(indicator, title.c_str());
      // The menu is set before the indicator becomes active, so that it is not shown without one.
      apply_menu(entries);
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
      return true;
    }
    // Counted as a tray only when something can show it: else closing the window must end
    // the program rather than hide it out of reach.
    if (!xembed_tray_present()) return false;
    // The status icon takes its own reference to the image; this one ends with the scope.
    std::unique_ptr<GdkPixbuf, ObjectUnref> pixbuf(pixbuf_copy(image));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
    if (status_icon == nullptr) return false;
    gtk_status_icon_set_name(status_icon, identifier.c_str());
    gtk_status_icon_set_title(status_icon, title.c_str());
    gtk_status_icon_set_tooltip_text(status_icon, title.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The handlers hold a plain pointer: they are disconnected in release_ui() before the
    // state can go.
    icon_handlers.push_back(
        g_signal_connect(status_icon, "activate", G_CALLBACK(on_icon_activate), this));
    icon_handlers.push_back(
        g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_icon_popup), this));
    apply_menu(entries);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
  }

  // GTK thread only. Undoes create_icon() and apply_menu(), skipping what was not created, so it
  // also suits a start that failed halfway.
  void release_ui() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
      indicator = nullptr;
    }
    if (status_icon != nullptr) {
      // No click may reach the handlers' plain pointer after this, even if something else still
      // holds the icon.
      for (gulong handler : icon_handlers) g_signal_handler_disconnect(status_icon, handler);
      icon_handlers.clear();
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(status_icon, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(status_icon);
      status_icon = nullptr;
    }
    if (menu != nullptr) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
      menu = nullptr;
    }
    default_item = nullptr;
    // Releases what the callbacks captured, now rather than when the state goes.
    actions.clear();
    default_action.reset();
  }

  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  // Runs `work` on the GTK thread and waits for it; false when it does not answer in time.
  bool on_ui_and_wait(std::function<void()> work, Seconds timeout = UI_ANSWER_TIMEOUT) {
    // Waiting for the GTK thread from itself would never end, so the work runs directly.
    if (on_ui_thread()) {
      work();
      return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // After a timeout the work may still run later. It therefore carries the state and the promise
    // with it, and `work` must not refer to the caller's locals.
    run_on_ui([self = shared_from_this(), work = std::move(work), done] {
      self->ui_thread_id = std::this_thread::get_id();
      work();
      done->set_value();
    });
    return finished.wait_for(timeout) == std::future_status::ready;
  }

  // Lets the action thread finish what is queued; false when it does not in time.
  bool drain_actions() {
    // The action thread cannot wait for its own task to finish.
    if (on_action_thread()) return true;
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, UI_ANSWER_TIMEOUT, [this] { return queue.empty() && !running; });
  }

  void stop() {
    {
      std::unique_lock lock(mutex);
      // Makes a second call return at once, as when the destructor follows an explicit stop.
      if (stopped) return;
      stopped = true;
      queue.clear();
      idle.notify_all();
      // The action under way, if any, is let finish unless this is the thread it could be
      // waiting for.
      if (running && !on_action_thread() && !on_ui_thread()) {
        idle.wait_for(lock, STOP_WAIT, [this] { return !running; });
      }
    }
    // The mutex has been released by now: GTK work already queued may need it in is_stopped().
    on_ui_and_wait([this] { release_ui(); }, STOP_WAIT);
  }

  // Ends the loop and sees to the thread. From another thread it joins, which waits for the task
  // under way; on the action thread itself the handle moves to the yard.
  void end_thread(const std::weak_ptr<GtkTrayThreadYard>& yard) {
    {
      std::lock_guard lock(mutex);
      quit = true;
      wake.notify_all();
    }
    if (!thread.joinable()) return;
    if (!on_action_thread()) {
      thread.join();
      return;
    }
    if (auto keeper = yard.lock()) {
      std::lock_guard lock(keeper->mutex);
      keeper->threads.push_back(std::move(thread));
    } else {
      // The facility is gone and this is the thread itself: it ends as soon as the current
      // action returns, and nobody is left to join it.
      thread.detach();
    }
  }

  // Comes after stop(), since a panel may still load the icon from this folder while the item is
  // shown. Failure to delete is ignored, and an empty path makes another call do nothing.
  void remove_private_dir() {
    if (private_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(private_dir, ignored);
    private_dir.clear();
  }
};

GtkTray::GtkTray(UiDispatcher run_on_ui)
    : run_on_ui_(std::move(run_on_ui)), yard_(std::make_shared<GtkTrayThreadYard>()) {}

GtkTray::~GtkTray() = default;

// Prepares the image, starts the action thread and waits up to 5 seconds for the GTK thread to
// create the icon. The thread behind run_on_ui must be free to work during that wait. Gives null
// when there is no dispatcher, the image cannot be saved or no icon can be made.
std::unique_ptr<TrayIcon> GtkTray::start_impl(TrayIconSettings icon_spec) {
  if (!run_on_ui_) return nullptr;
  auto state = std::make_shared<GtkTrayState>();
  state->run_on_ui = run_on_ui_;
  state->identifier = icon_spec.identifier;
  state->title = icon_spec.title;
  state->image = std::move(icon_spec.image);
  state->build_menu = std::move(icon_spec.build_menu);
  state->backend =
      watcher_present() ? GtkTrayIcon::Backend::AppIndicator : GtkTrayIcon::Backend::StatusIcon;

  if (state->backend == GtkTrayIcon::Backend::AppIndicator) {
    // A StatusNotifier host loads the icon by name from a folder: ours, private to this run.
    state->private_dir = make_private_dir();
    // The identifier "quorix" gives the icon name "quorix-tray" and the file "quorix-tray.png";
    // the indicator receives the name without its extension.
    state->icon_name = sanitised(state->identifier) + "-tray";
    state->icon_file = state->private_dir / (state->icon_name + ".png");
    std::unique_ptr<GdkPixbuf, ObjectUnref> pixbuf(pixbuf_copy(state->image));
    GError* error = nullptr;
    const bool saved =
        gdk_pixbuf_save(pixbuf.get(), state->icon_file.c_str(), "png", &error, nullptr);
    if (error != nullptr) g_error_free(error);
    if (!saved) {
      // The action thread has not started yet, so the folder is all there is to undo.
      state->remove_private_dir();
      return nullptr;
    }
  }

  state->start_thread();
  // Shared with the callbacks, because an answer may come after this function has timed out and
  // returned.
  auto created = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = created->get_future();
  state->post([state_ptr = state.get(), created] {
    std::vector<TrayMenuEntry> entries;
    try {
      // A failure here leaves the entries empty and the icon is still created; a later rebuild can
      // fill its menu.
      entries = state_ptr->build_menu ? state_ptr->build_menu() : std::vector<TrayMenuEntry>{};
    } catch (...) {
    }
    state_ptr->run_on_ui(
        [self = state_ptr->shared_from_this(), entries = std::move(entries), created] {
          self->ui_thread_id = std::this_thread::get_id();
          created->set_value(self->create_icon(entries));
        });
  });
  const bool ready = answer.wait_for(UI_ANSWER_TIMEOUT) == std::future_status::ready;
  auto icon = std::make_unique<GtkTrayIcon>(state, yard_);
  if (!ready || !answer.get()) return nullptr;  // the icon's destructor undoes what was done
  return icon;
}

GtkTrayIcon::GtkTrayIcon(std::shared_ptr<GtkTrayState> state, std::weak_ptr<GtkTrayThreadYard> yard)
    : state_(std::move(state)), yard_(std::move(yard)) {}

// The state may outlive this object for a while, held by its thread or by pending GTK work, so
// cleaning up is explicit rather than left to the state's destruction.
GtkTrayIcon::~GtkTrayIcon() {
  state_->stop();
  state_->end_thread(yard_);
  state_->remove_private_dir();
}

GtkTrayIcon::Backend GtkTrayIcon::backend() const {
  return state_->backend;
}

std::filesystem::path GtkTrayIcon::icon_file() const {
  return state_->icon_file;
}

void GtkTrayIcon::stop_impl() {
  state_->stop();
}

void GtkTrayIcon::refresh_menu_impl() {
  // A plain pointer is enough: the task runs on the action thread, which holds a shared one until
  // serve() ends.
  state_->post([self = state_.get()] { self->rebuild(false, 0, 0); });
}

bool GtkTrayIcon::settle_for_tests() {
  // Actions queue menu builds, which queue GTK updates: twice through both is enough.
  for (int round = 0; round < 2; ++round) {
    if (!state_->drain_actions()) return false;
    // The empty work is a marker: once it has run, GTK updates queued before it have run too,
    // provided that run_on_ui keeps their order.
    if (!state_->on_ui_and_wait([] {})) return false;
  }
  return true;
}

namespace {

// Reads the menu back from the real widgets, submenus included, rather than from the entries that
// made it.
std::vector<GtkTrayIcon::MenuItemView> describe(GtkWidget* shell, GtkWidget* default_item) {
  std::vector<GtkTrayIcon::MenuItemView> views;
  if (shell == nullptr) return views;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* node = children; node != nullptr; node = node->next) {
    GtkWidget* widget = GTK_WIDGET(node->data);
    if (!GTK_IS_MENU_ITEM(widget)) continue;
    GtkTrayIcon::MenuItemView view;
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    view.label = label != nullptr ? label : "";
    view.sensitive = gtk_widget_get_sensitive(widget);
    view.is_default = widget == default_item;
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
    // The order of the tests decides the kind: a check item is a radio entry whatever its
    // sensitivity, and an insensitive item counts as disabled only without a submenu.
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      view.kind = TrayMenuEntry::Kind::Radio;
      view.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    } else if (submenu != nullptr) {
      view.kind = TrayMenuEntry::Kind::Submenu;
      view.children = describe(submenu, default_item);
    } else if (!view.sensitive) {
      view.kind = TrayMenuEntry::Kind::Disabled;
    }
    views.push_back(std::move(view));
  }
  // Frees the list alone; the widgets still belong to the menu.
  g_list_free(children);
  return views;
}

// Follows the labels one level per step: for {"Sound", "Mute"}, depth 0 finds "Sound" and depth 1
// looks for "Mute" in its submenu. If a matching branch leads nowhere, the next item with the same
// label is tried. An empty path finds nothing.
GtkWidget* find_item(GtkWidget* shell, const std::vector<std::string>& path, std::size_t depth) {
  if (shell == nullptr || depth >= path.size()) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* node = children; node != nullptr && found == nullptr; node = node->next) {
    GtkWidget* widget = GTK_WIDGET(node->data);
    if (!GTK_IS_MENU_ITEM(widget)) continue;
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (label == nullptr || path[depth] != label) continue;
    found = depth + 1 == path.size()
                ? widget
                : find_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)), path, depth + 1);
  }
  g_list_free(children);
  return found;
}

}  // namespace

std::vector<GtkTrayIcon::MenuItemView> GtkTrayIcon::menu_for_tests() {
  // Results live in shared holders: a late answer must not write into a returned frame.
  auto views = std::make_shared<std::vector<MenuItemView>>();
  if (!settle_for_tests()) return {};
  state_->on_ui_and_wait(
      [state = state_, views] { *views = describe(state->menu, state->default_item); });
  return *views;
}

// True means that the item was found, even if it was insensitive and so not activated. The action
// itself is only queued by then; settle_for_tests() waits for its effects.
bool GtkTrayIcon::activate_for_tests(const std::vector<std::string>& label_path) {
  auto found = std::make_shared<bool>(false);
  const bool answered = state_->on_ui_and_wait([state = state_, label_path, found] {
    if (GtkWidget* item = find_item(state->menu, label_path, 0)) {
      *found = true;
      if (gtk_widget_get_sensitive(item)) gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
  });
  return answered && *found;
}

bool GtkTrayIcon::activate_icon_for_tests() {
  auto done = std::make_shared<bool>(false);
  const bool answered = state_->on_ui_and_wait([state = state_, done] {
    if (state->status_icon != nullptr) {
      // Goes through on_icon_activate(), which queues the default action.
      g_signal_emit_by_name(state->status_icon, "activate");
      *done = true;
    } else if (state->indicator != nullptr) {
      // What the indicator does on a secondary activation of the item.
      if (GtkWidget* target = app_indicator_get_secondary_activate_target(state->indicator)) {
        gtk_menu_item_activate(GTK_MENU_ITEM(target));
        *done = true;
      }
    }
  });
  return answered && *done;
}

// Works with the status icon only. The signal merely queues a rebuild, so settling again lets the
// menu really open; it is then closed so as not to stay on screen.
bool GtkTrayIcon::popup_for_tests() {
  if (!settle_for_tests()) return false;
  auto done = std::make_shared<bool>(false);
  const bool answered = state_->on_ui_and_wait([state = state_, done] {
    if (state->status_icon == nullptr) return;
    g_signal_emit_by_name(state->status_icon, "popup-menu", 3u, GDK_CURRENT_TIME);
    *done = true;
  });
  const bool settled = answered && *done && settle_for_tests();
  if (settled) {
    state_->on_ui_and_wait([state = state_] {
      if (state->menu != nullptr) gtk_menu_popdown(GTK_MENU(state->menu));
    });
  }
  return settled;
}

// False when neither icon exists, which is also the case once release_ui() has run.
bool GtkTrayIcon::visible_for_tests() {
  auto visible = std::make_shared<bool>(false);
  state_->on_ui_and_wait([state = state_, visible] {
    if (state->indicator != nullptr) {
      *visible = app_indicator_get_status(state->indicator) == APP_INDICATOR_STATUS_ACTIVE;
    }
    if (state->status_icon != nullptr) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      *visible = gtk_status_icon_get_visible(state->status_icon);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  });
  return *visible;
}

}  // namespace quorix
