/*
 * Runs the GTK tray icon in a desktop session and checks how the icon is shown, what its menu
 * holds, which thread does the work and what still happens after a stop. The fixture's model
 * supplies the menu through a callback, and the entries' actions change that same model, so a
 * rebuilt menu shows their effect. A fake XEmbed tray, set up before each test, makes the status
 * icon possible; a fake watcher on the session bus leads to the indicator instead. Actions run on
 * the tray's own thread, so the tests wait with settle_for_tests or eventually before they read
 * the model.
 */
#include "platform/linux/gtk/gtk_tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/desktop/cairo_image_layer.h"
#include "tests/platform_desktop/desktop_session.h"

// After the test framework, whose names Xlib's macros (None) would clash with.
#include <X11/Xlib.h>

namespace quorix {
namespace {

using test::DesktopSession;
using test::eventually;
using Kind = TrayMenuEntry::Kind;

// What the menu is made from, changed by the test and by the menu's own actions, and a record
// of which threads built it and ran its actions.
class TrayModel {
 public:
  struct Profile {
    std::string id, label;
  };

  explicit TrayModel(std::vector<Profile> profiles, std::string active)
      : profiles_(std::move(profiles)), active_(std::move(active)) {}

  // Leaves active_ alone: with "b" active and only a profile "z" in the new list, the next menu
  // has no radio entry checked.
  void set_profiles(std::vector<Profile> profiles) {
    std::lock_guard lock(mutex_);
    profiles_ = std::move(profiles);
  }
  std::string active() const {
    std::lock_guard lock(mutex_);
    return active_;
  }
  int shows() const { return shows_; }
  int builds() const { return builds_; }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

  // Not owning: the test holds the icon in the pointer that start() returns.
  TrayIcon* icon = nullptr;  // set once started; the quit entry stops it
  std::atomic<int> quits{0};
  // Holds the "Bloquer" action, and with it the tray's thread, until a test sets it.
  Event gate;
  std::atomic<bool> blocked{false};

  static TrayMenuEntry entry_of(std::string label, Kind kind) {
    TrayMenuEntry entry;
    entry.label = std::move(label);
    entry.kind = kind;
    return entry;
  }

  // Makes the whole menu afresh from the current profiles, on whichever thread calls it. The lock
  // is held to the end and the actions take the same non-recursive mutex, so an action must not be
  // run from in here. The tests rely on the order of the four top entries: show, profiles, block,
  // quit.
  std::vector<TrayMenuEntry> build() {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    ++builds_;
    std::vector<TrayMenuEntry> menu;
    TrayMenuEntry show = entry_of("Afficher QUORIX", Kind::Action);
    show.is_default = true;
    show.action = [this] {
      note_thread();
      ++shows_;
    };
    menu.push_back(show);
    TrayMenuEntry profiles = entry_of("Profil de commandes", Kind::Submenu);
    for (const Profile& profile : profiles_) {
      TrayMenuEntry entry = entry_of(profile.label, Kind::Radio);
      entry.checked = profile.id == active_;
      // The id is copied because `profile` refers into profiles_, which set_profiles may replace
      // before the entry is chosen.
      entry.action = [this, id = profile.id] {
        // Has to come before the lock below: it takes mutex_ itself, and locking a std::mutex
        // twice on one thread is undefined.
        note_thread();
        std::lock_guard lock(mutex_);
        active_ = id;
      };
      profiles.children.push_back(entry);
    }
    if (profiles_.empty()) profiles.children.push_back(entry_of("Aucun profil", Kind::Disabled));
    menu.push_back(profiles);
    TrayMenuEntry block = entry_of("Bloquer", Kind::Action);
    // The flag goes up before the wait, so a test that sees it knows the thread is inside this
    // action and that later work has to queue behind it.
    block.action = [this] {
      blocked = true;
      gate.wait_for_s(20);
    };
    menu.push_back(block);
    TrayMenuEntry quit = entry_of("Quitter", Kind::Action);
    quit.action = [this] {
      note_thread();
      // Called on the tray's own thread. The count goes up only after stop() has come back, so
      // quits == 1 also shows that stopping from within an action does not hang.
      if (icon != nullptr) icon->stop();
      ++quits;
    };
    menu.push_back(quit);
    return menu;
  }

 private:
  void note_thread() {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }

  // Guards profiles_, active_ and threads_, which the tray's thread and the test both use; the
  // atomic counters are read without it.
  mutable std::mutex mutex_;
  std::vector<Profile> profiles_;
  std::string active_;
  std::atomic<int> shows_{0};
  std::atomic<int> builds_{0};
  std::set<std::thread::id> threads_;
};

RgbaImage test_image() {
  RgbaImage image;
  image.width = image.height = 8;
  // All bytes zero is fully transparent. With only such pixels and opaque ones, a conversion to
  // premultiplied alpha and back changes no byte, which the exact comparison in the indicator test
  // needs.
  image.rgba.assign(8 * 8 * 4, 0);
  for (int i = 0; i < 8; ++i) {  // a diagonal of opaque cyan
    // Row i, column i, four bytes a pixel: for i = 3 the offset is (3 * 8 + 3) * 4 = 108.
    std::uint8_t* p = &image.rgba[(i * 8 + i) * 4];
    p[0] = 45;
    p[1] = 212;
    p[2] = 255;
    p[3] = 255;
  }
  return image;
}

// A system tray of the XEmbed kind on the test's display, as a panel that shows status icons
// would be: a client owning the selection _NET_SYSTEM_TRAY_S0. It docks nothing; its presence
// is what the tray facility looks for.
class FakeXEmbedTray {
 public:
  FakeXEmbedTray() : dpy_(XOpenDisplay(DesktopSession::get().display().c_str())) {
    if (dpy_ == nullptr) throw std::runtime_error("no X connection for the fake tray");
    // Never mapped: it is there only because a selection needs a window as its owner.
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False), window_, CurrentTime);
    // Waits until the server has handled the requests. Left in Xlib's buffer, the selection could
    // still be without an owner when the tray facility looks for it.
    XSync(dpy_, False);
  }
  ~FakeXEmbedTray() {
    XDestroyWindow(dpy_, window_);  // the selection goes with its window
    XCloseDisplay(dpy_);
  }
  // A copy would destroy the window and close the connection a second time.
  FakeXEmbedTray(const FakeXEmbedTray&) = delete;
  FakeXEmbedTray& operator=(const FakeXEmbedTray&) = delete;

 private:
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

class GtkTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = &DesktopSession::get();
    // The id is taken by work that runs on the GTK thread itself, so that tests can tell that
    // thread from the tray's.
    ASSERT_TRUE(session_->on_ui_and_wait([this] { ui_thread_ = std::this_thread::get_id(); }));
    // In place before any start(); a test that wants a desktop without a tray resets it.
    xembed_tray_.emplace();
  }
  std::optional<FakeXEmbedTray> xembed_tray_;

  // Starts the tray on the model's menu and gives the icon back as its concrete type, whose
  // _for_tests methods the tests need. Null means that no icon was started or that it is of
  // another type. The menu callback uses the fixture, so the icon must go before it does, as a
  // local of the test body does.
  std::unique_ptr<GtkTrayIcon> start() {
    TrayIconSettings icon_spec{"quorix", "QUORIX", test_image(), [this] { return model_.build(); }};
    std::unique_ptr<TrayIcon> icon = tray_.start(std::move(icon_spec));
    auto* gtk_icon = dynamic_cast<GtkTrayIcon*>(icon.get());
    if (gtk_icon == nullptr) return nullptr;
    // Ownership moves only after the cast has succeeded; on the early return above, `icon` still
    // deletes what it holds.
    icon.release();
    model_.icon = gtk_icon;
    return std::unique_ptr<GtkTrayIcon>(gtk_icon);
  }

  DesktopSession* session_ = nullptr;
  std::thread::id ui_thread_;
  GtkTray tray_{
      [](std::function<void()> work) { DesktopSession::get().run_on_ui(std::move(work)); }};
  TrayModel model_{{{"a", "Combat (12 cmd)"}, {"b", "combat (30 cmd)"}, {"c", "Exploration"}}, "b"};
};

// Checks the menu made from the fixture's three profiles, with `checked` as the label of the one
// radio entry that may be marked. An ASSERT that fails here ends this helper only, and the calling
// test goes on.
void expect_menu(const std::vector<GtkTrayIcon::MenuItemView>& menu, const std::string& checked) {
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].label, "Afficher QUORIX");
  EXPECT_EQ(menu[0].kind, Kind::Action);
  EXPECT_TRUE(menu[0].is_default);
  EXPECT_EQ(menu[1].label, "Profil de commandes");
  EXPECT_EQ(menu[1].kind, Kind::Submenu);
  EXPECT_FALSE(menu[1].is_default);
  ASSERT_EQ(menu[1].children.size(), 3u);
  const char* labels[] = {"Combat (12 cmd)", "combat (30 cmd)", "Exploration"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu[1].children[i].label, labels[i]);
    EXPECT_EQ(menu[1].children[i].kind, Kind::Radio);
    EXPECT_EQ(menu[1].children[i].checked, checked == labels[i]) << labels[i];
    EXPECT_TRUE(menu[1].children[i].sensitive);
  }
  EXPECT_EQ(menu[3].label, "Quitter");
}

TEST_F(GtkTrayTest, StatusIconWithoutAWatcherAndItsMenu) {
  auto icon = start();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->backend(), GtkTrayIcon::Backend::StatusIcon);
  EXPECT_TRUE(icon->visible_for_tests());
  expect_menu(icon->menu_for_tests(), "combat (30 cmd)");
  // Built on the tray's own thread: neither the GTK thread nor the caller's.
  const std::set<std::thread::id> threads = model_.threads();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.count(ui_thread_));
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// Nothing on the desktop can show an icon (a stock desktop with neither a StatusNotifier host
// nor an XEmbed tray): no icon, so that start-up does not count on one to bring the window back.
TEST_F(GtkTrayTest, NoIconWhereNothingCouldShowIt) {
  xembed_tray_.reset();
  EXPECT_EQ(start(), nullptr);
  EXPECT_EQ(model_.quits.load(), 0);
}

TEST_F(GtkTrayTest, ClickOnTheIconRunsTheDefaultEntryOffTheGtkThread) {
  auto icon = start();
  ASSERT_TRUE(icon && icon->settle_for_tests());
  ASSERT_TRUE(icon->activate_icon_for_tests());
  ASSERT_TRUE(icon->settle_for_tests());
  EXPECT_EQ(model_.shows(), 1);
  // build() and the actions add to the same set, so a single id means that the click ran on the
  // very thread that built the menu.
  EXPECT_EQ(model_.threads().size(), 1u);
  EXPECT_FALSE(model_.threads().count(ui_thread_));
}

TEST_F(GtkTrayTest, ChoosingAProfileRunsItsActionAndTheMenuFollows) {
  auto icon = start();
  ASSERT_TRUE(icon && icon->settle_for_tests());
  // The path gives the labels from the top level down; "Exploration" is the profile with id "c".
  ASSERT_TRUE(icon->activate_for_tests({"Profil de commandes", "Exploration"}));
  ASSERT_TRUE(icon->settle_for_tests());
  EXPECT_EQ(model_.active(), "c");
  // No refresh_menu() call is made here: the mark has to move from "combat (30 cmd)" to
  // "Exploration" as a result of the action alone.
  expect_menu(icon->menu_for_tests(), "Exploration");
  // False is for a path that leads to no entry; a disabled entry that is found gives true, as the
  // next test shows.
  EXPECT_FALSE(icon->activate_for_tests({"Profil de commandes", "Nowhere"}));
}

TEST_F(GtkTrayTest, RefreshAndPopupRebuildTheMenu) {
  auto icon = start();
  ASSERT_TRUE(icon && icon->settle_for_tests());
  model_.set_profiles({});
  // set_profiles changes only the model, so the icon has to be told to build again.
  icon->refresh_menu();
  std::vector<GtkTrayIcon::MenuItemView> menu = icon->menu_for_tests();
  ASSERT_EQ(menu.size(), 4u);
  ASSERT_EQ(menu[1].children.size(), 1u);
  EXPECT_EQ(menu[1].children[0].label, "Aucun profil");
  EXPECT_EQ(menu[1].children[0].kind, Kind::Disabled);
  EXPECT_FALSE(menu[1].children[0].sensitive);
  // A disabled entry does nothing when activated.
  ASSERT_TRUE(icon->activate_for_tests({"Profil de commandes", "Aucun profil"}));

  model_.set_profiles({{"z", "Zone"}});
  const int builds = model_.builds();
  // This time without refresh_menu(): opening the menu must itself bring in the new profile. The
  // number of builds is not fixed, only that there is at least one more.
  ASSERT_TRUE(icon->popup_for_tests());
  EXPECT_GT(model_.builds(), builds);
  // Read again, because `menu` still holds the views taken before the popup.
  menu = icon->menu_for_tests();
  ASSERT_EQ(menu[1].children.size(), 1u);
  EXPECT_EQ(menu[1].children[0].label, "Zone");
}

TEST_F(GtkTrayTest, QuitEntryStopsTheIconFromItsOwnThread) {
  auto icon = start();
  ASSERT_TRUE(icon && icon->settle_for_tests());
  ASSERT_TRUE(icon->activate_for_tests({"Quitter"}));
  // Polls the counter instead of settling, since this action stops the very thread that runs it.
  ASSERT_TRUE(eventually([&] { return model_.quits == 1; }));
  EXPECT_FALSE(icon->visible_for_tests());
  // Stopped: a click runs nothing, and stopping again changes nothing.
  icon->activate_icon_for_tests();
  icon->stop();
  icon->settle_for_tests();
  icon.reset();
  // Read after the icon is destroyed, so that a click handled late would still be counted.
  EXPECT_EQ(model_.shows(), 0);
}

TEST_F(GtkTrayTest, NothingQueuedRunsOnceStopped) {
  auto icon = start();
  ASSERT_TRUE(icon && icon->settle_for_tests());
  // Opened on every way out, so that the tray's thread can be joined.
  struct OpenGate {
    Event& gate;
    // Declared after `icon`, so destroyed before it: when an ASSERT leaves the test early, the
    // gate opens first and the icon's destructor can then join the thread.
    ~OpenGate() { gate.set(); }
  } open_gate{model_.gate};
  ASSERT_TRUE(icon->activate_for_tests({"Bloquer"}));
  // Without this wait, stop() could come before the action has begun, and the case of a busy
  // thread would go untested.
  ASSERT_TRUE(eventually([&] { return model_.blocked.load(); }));
  ASSERT_TRUE(icon->activate_icon_for_tests());  // queued behind the blocked action
  icon->stop();  // waits a little for the blocked action, then gives up on it
  EXPECT_FALSE(icon->visible_for_tests());
  // Opened only after the stop, so the queued click gets its first chance to run when the icon is
  // already stopped.
  model_.gate.set();
  icon.reset();  // joins the tray's thread
  EXPECT_EQ(model_.shows(), 0);
}

// A StatusNotifierWatcher of our own on the private bus, so that the indicator is used.
class FakeWatcher {
 public:
  // `with_host`: whether a panel showing the items registered with the watcher.
  explicit FakeWatcher(bool with_host = true) : with_host_(with_host) {
    // GDBus delivers calls and name events to the main context of the thread that registered for
    // them, so own() has to run where the GTK loop does. The name is granted later, by callback:
    // wait for owned() before starting a tray.
    DesktopSession::get().on_ui_and_wait([this] { own(); });
  }
  ~FakeWatcher() {
    // Undone on the thread that runs the callbacks, and waited for, as they hold a raw pointer to
    // this object. The checks skip whatever own() did not obtain, and the connection is released
    // last because the steps before it use it.
    DesktopSession::get().on_ui_and_wait([this] {
      if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
      if (owner_ != 0) g_bus_unown_name(owner_);
      if (info_ != nullptr) g_dbus_node_info_unref(info_);
      if (bus_ != nullptr) g_object_unref(bus_);
    });
  }
  bool owned() const { return owned_; }
  std::vector<std::string> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  // GDBus checks incoming calls against this description, so on_call and on_property get only the
  // names declared here. Keep the strings they compare in step with it.
  static constexpr const char* XML =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/>"
      "</method>"
      "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/>"
      "</method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  void own() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(XML, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakeWatcher::on_call, &FakeWatcher::on_property, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name appear
    // finds the object already there.
    registration_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<FakeWatcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // "&s" borrows the string from `parameters`: nothing to free, but it has to be copied to
      // outlive this call.
      g_variant_get(parameters, "(&s)", &service);
      std::lock_guard lock(self->mutex_);
      // The sender's bus name goes in front of what it registered: ":1.5" and "/item" give
      // ":1.5/item".
      self->items_.push_back(std::string(sender) + service);
    }
    // Every method gets an empty reply, host registration included; a caller left without one
    // would wait for its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer data) {
    const std::string name = property;
    if (name == "IsStatusNotifierHostRegistered")
      return g_variant_new_boolean(static_cast<FakeWatcher*>(data)->with_host_);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems, answered with an empty list even when items_
    // has entries.
    return g_variant_new_strv(nullptr, 0);
  }

  const bool with_host_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  std::atomic<bool> owned_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
};

TEST_F(GtkTrayTest, IndicatorWhenTheSessionHasAWatcher) {
  FakeWatcher watcher;
  // Started any earlier, the tray might find no watcher yet and take the status icon.
  ASSERT_TRUE(eventually([&] { return watcher.owned(); }));
  // Outlives the icon's block, so that the folder's removal can be checked once the icon is
  // destroyed.
  std::filesystem::path folder;
  {
    auto icon = start();
    ASSERT_TRUE(icon);
    // The fake XEmbed tray is there as well, so this also shows that the indicator is preferred.
    EXPECT_EQ(icon->backend(), GtkTrayIcon::Backend::AppIndicator);
    EXPECT_TRUE(eventually([&] { return !watcher.items().empty(); }));

    // The image is handed over as a PNG file in a private folder.
    folder = icon->icon_file().parent_path();
    EXPECT_EQ(icon->icon_file().extension(), ".png");
    CairoImageLayer images;
    const std::optional<RgbaImage> written = images.load(icon->icon_file());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rgba, test_image().rgba);

    expect_menu(icon->menu_for_tests(), "combat (30 cmd)");
    EXPECT_TRUE(icon->visible_for_tests());
    ASSERT_TRUE(icon->activate_icon_for_tests());
    ASSERT_TRUE(icon->settle_for_tests());
    EXPECT_EQ(model_.shows(), 1);
    icon->stop();
    EXPECT_FALSE(icon->visible_for_tests());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A watcher without any host shows nothing: the status icon is used where a tray exists, and
// no icon at all where none does.
TEST_F(GtkTrayTest, AWatcherWithoutAHostIsNoTray) {
  FakeWatcher watcher(/*with_host=*/false);
  ASSERT_TRUE(eventually([&] { return watcher.owned(); }));
  {
    auto icon = start();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->backend(), GtkTrayIcon::Backend::StatusIcon);
  }
  // The first icon is already destroyed; now only the watcher without a host is left.
  xembed_tray_.reset();
  EXPECT_EQ(start(), nullptr);
}

}  // namespace
}  // namespace quorix
