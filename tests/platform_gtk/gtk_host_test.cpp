// The desktop host end to end: real windows on a private X server, real pages in WebKit.
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/linux/gtk/gtk_window.h"
#include "support/event.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_gtk/host_fixture.h"
#include "tests/platform_gtk/x_window_props.h"

namespace quorix::test {
namespace {

TEST_F(GtkHostTest, ShowsThePageAndReportsLoaded) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  // rfind with position 0 tests for a prefix, so the version that follows is free to change.
  EXPECT_EQ(host().description().rfind("WebKitGTK ", 0), 0u) << host().description();
  EXPECT_TRUE(host().has_native_windows());
  bool visible = false;
  // The window is found by its title, on the GTK thread, since GTK calls belong there. g_list_free
  // releases the list only, not the widgets in it.
  on_gtk([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Test") == 0) {
        visible = gtk_widget_get_visible(GTK_WIDGET(item->data));
      }
    }
    g_list_free(toplevels);
  });
  EXPECT_TRUE(visible);
}

TEST_F(GtkHostTest, BridgeCallsRoundTripThroughThePage) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  // The value is pasted into the script as JSON text. It mixes what is easily damaged on the way:
  // accents, U+2028 (a line separator that older JavaScript refused inside string literals), a
  // character outside the 16-bit range, null and a fraction.
  const Json value = {{"texte", "élan « vital » \u2028 😀"}, {"liste", {1, 2.5, nullptr, true}}};
  window->evaluate_js("roundTrip(" + value.dump() + ")");
  auto echoed = reports_.take("echo");
  ASSERT_TRUE(echoed);
  // Element 0 of a report is its kind, so the payload is element 1.
  EXPECT_EQ((*echoed)[1], value);

  // The fixture answers "fail" with an error text built from the argument, which should reach the
  // page as the rejection.
  window->evaluate_js("failingCall(\"profil\")");
  auto rejected = reports_.take("rejected");
  ASSERT_TRUE(rejected);
  EXPECT_EQ((*rejected)[1], "refusé : « profil »");

  // A handler that throws rejects the call with its text.
  window->evaluate_js("call('nope').catch(function (e) { report('thrown', e.message); })");
  auto thrown = reports_.take("thrown");
  ASSERT_TRUE(thrown);
  EXPECT_EQ((*thrown)[1], "méthode inconnue : nope");
}

TEST_F(GtkHostTest, PushRunsAPageFunction) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  window->evaluate_js("pushed(\"\\u00e9t\\u00e9\")");
  auto pushed = reports_.take("pushed");
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)[1], "été");
}

// Gives access to the GTK widget behind the portable interface. The reference cast throws
// std::bad_cast if the window is of another type. The widget is to be used on the GTK thread.
GtkWidget* widget_of(WebViewWindow& window) {
  return dynamic_cast<GtkWebViewWindow&>(window).widget();
}

TEST_F(GtkHostTest, UnanswerableMessagesAreDroppedAndBadCallsRejected) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  // These messages carry no usable id to answer: an empty string, invalid JSON, an array, a text
  // id, no id, and 1e400, which is beyond the range of a double. The "alive" report is awaited
  // before going on.
  window->evaluate_js(
      R"(sendGarbage(["", "not json", "[1]", "{\"id\": \"x\", \"method\": \"echo\"}",)"
      R"( "{\"method\": \"echo\"}", "{\"id\": 1e400}"]))");
  ASSERT_TRUE(reports_.take("alive"));
  // Here the id is a usable number and only the method name is absent, so the call can be answered
  // with a rejection.
  window->evaluate_js(R"(rawCall(900, '{"id": 900, "args": []}'))");
  auto rejected = reports_.take("raw-rejected");
  ASSERT_TRUE(rejected);
  EXPECT_EQ((*rejected)[1], "appel invalide : nom de méthode manquant");
  // Two of the garbage messages name "echo"; the count shows that neither reached the handler.
  EXPECT_EQ(echo_calls_.load(), 0);
}

TEST_F(GtkHostTest, StaysOnThePagesOfTheGuiFolder) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  // A local file, a web address, and the application's own scheme with another host. After each
  // attempt the page must still report its original location.
  for (const char* elsewhere :
       {"file:///etc/hostname", "http://127.0.0.1:9/", "quorix://other/index.html"}) {
    window->evaluate_js(std::string("tryLeave(\"") + elsewhere + "\")");
    auto location = reports_.take("location");
    ASSERT_TRUE(location) << elsewhere;
    EXPECT_EQ((*location)[1], "quorix://app/index.html") << elsewhere;
  }
  // Another page of the folder is loaded, and reported as loaded again.
  window->evaluate_js("location.href = 'index.html?again'");
  // The first "loaded" came from open_loaded(), so the second one belongs to this navigation.
  EXPECT_TRUE(log->wait_for_count("loaded", 2));
}

TEST_F(GtkHostTest, ServesTheFilesOfTheGuiFolderOnly) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  window->evaluate_js("fetchText('data.txt')");
  auto fetched = reports_.take("fetched");
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)[1], "contenu servi");
  // The parent folder is tried both percent-encoded and plain, then a file that does not exist.
  // take() removes the report it returns, so each address needs a failure of its own.
  for (const char* outside : {"quorix://app/%2e%2e/secret.txt", "quorix://app/../secret.txt",
                              "quorix://app/missing.txt"}) {
    window->evaluate_js(std::string("fetchText('") + outside + "')");
    EXPECT_TRUE(reports_.take("fetch-failed")) << outside;
  }
}

TEST_F(GtkHostTest, RefusesPagesOutsideTheGuiFolder) {
  auto log = std::make_shared<WindowLog>();
  // A page that does not exist, a relative path out of the folder, an absolute path and an empty
  // name: each must make create_window() throw to its caller.
  for (const char* page : {"missing.html", "../secret.txt", "/etc/hostname", ""}) {
    WindowOptions options = page_options();
    options.page = page;
    EXPECT_THROW(host().create_window(options, log->handlers()), std::runtime_error) << page;
  }
}

TEST_F(GtkHostTest, FramelessOnTopTransparentWindowLetsClicksThrough) {
  // Keeps the host running when the overlay-like window closes.
  auto keeper_log = std::make_shared<WindowLog>();
  auto keeper = open_loaded(keeper_log, page_options());
  auto log = std::make_shared<WindowLog>();
  WindowOptions options = page_options();
  options.frameless = true;
  options.on_top = true;
  options.transparent = true;
  options.resizable = false;
  options.width = 260;
  options.height = 225;
  auto window = open_loaded(log, options);
  unsigned long xid = 0;
  // The X id is fetched on the GTK thread; the facts are then read from the server by that id
  // alone.
  on_gtk([&] { xid = x_window_of(widget_of(*window)); });
  ASSERT_NE(xid, 0u);
  const XWindowFacts facts = read_x_window(xid);
  // An input region with no rectangles takes no pointer events, so clicks go to whatever lies
  // below.
  EXPECT_EQ(facts.input_rectangles, 0) << "the window would catch the clicks";
  EXPECT_TRUE(facts.above);
  // In the Motif hints, word 0 holds flags and its bit 2 says that the decorations word, at index
  // 2, counts. The size check keeps that index in range.
  ASSERT_GE(facts.motif_hints.size(), 3u);
  EXPECT_TRUE(facts.motif_hints[0] & 2) << "decorations hint set";
  EXPECT_EQ(facts.motif_hints[2], 0) << "no decorations";

  auto geometry = window->geometry();
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 260);
  EXPECT_EQ(geometry->height, 225);

  EXPECT_TRUE(window->destroy());
  ASSERT_TRUE(log->wait_for("closed"));
  // A closed window object stays usable: destroy() still succeeds, show() and geometry() report
  // failure through their results, and a script is ignored.
  EXPECT_TRUE(window->destroy()) << "destroying a closed window is no failure";
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->geometry());
  window->evaluate_js("pushed(1)");
  // The events of a later window come after anything the first one could still send.
  auto later_log = std::make_shared<WindowLog>();
  auto later = open_loaded(later_log, page_options());
  EXPECT_EQ(log->count("closed"), 1);
  EXPECT_EQ(log->count("closing"), 0) << "destroy() asks nobody";
}

TEST_F(GtkHostTest, GeometryFollowsMovesAndResizes) {
  auto log = std::make_shared<WindowLog>();
  WindowOptions options = page_options();
  options.x = 40;
  options.y = 30;
  options.width = 300;
  options.height = 200;
  // Smaller than the starting size, so it only matters for the 50 x 40 request further down.
  options.min_width = 200;
  options.min_height = 150;
  auto window = open_loaded(log, options);
  auto at_start = window->geometry();
  ASSERT_TRUE(at_start);
  EXPECT_EQ(at_start->x, 40);
  EXPECT_EQ(at_start->y, 30);
  EXPECT_EQ(at_start->width, 300);
  EXPECT_EQ(at_start->height, 200);

  ASSERT_TRUE(window->move(100, 80));
  // The event is awaited before the geometry is read, so the check does not race with the move.
  // The same holds for the resize.
  ASSERT_TRUE(log->wait_for("moved 100 80"));
  ASSERT_TRUE(window->resize(330, 250));
  ASSERT_TRUE(log->wait_for("resized 330 250"));
  auto after = window->geometry();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, 100);
  EXPECT_EQ(after->y, 80);
  EXPECT_EQ(after->width, 330);
  EXPECT_EQ(after->height, 250);
  // The minimum size holds.
  ASSERT_TRUE(window->resize(50, 40));
  // 50 x 40 is below the minimum on both axes, so the reported size is 200 x 150.
  EXPECT_TRUE(log->wait_for("resized 200 150"));
  // A zero width is refused at once through the result.
  EXPECT_FALSE(window->resize(0, 10));
  // The first placement is not a move.
  EXPECT_EQ(log->count("moved 40 30"), 0);
}

TEST_F(GtkHostTest, AWindowWithoutPositionIsCentred) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());  // 320 x 240 on a 640 x 480 screen
  auto geometry = window->geometry();
  ASSERT_TRUE(geometry);
  // Centred: (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120.
  EXPECT_EQ(geometry->x, 160);
  EXPECT_EQ(geometry->y, 120);
}

TEST_F(GtkHostTest, HiddenWindowLoadsAndAppearsOnShow) {
  auto log = std::make_shared<WindowLog>();
  WindowOptions options = page_options();
  options.hidden = true;
  // Returning from here with "loaded" logged already shows that a page loads without its window
  // being shown.
  auto window = open_loaded(log, options);
  // Starts as the opposite of what is expected, so the check cannot pass unless the GTK job has
  // run.
  bool visible = true;
  on_gtk([&] { visible = gtk_widget_get_visible(widget_of(*window)); });
  EXPECT_FALSE(visible);
  ASSERT_TRUE(window->show());
  on_gtk([&] { visible = gtk_widget_get_visible(widget_of(*window)); });
  EXPECT_TRUE(visible);
  ASSERT_TRUE(window->hide());
  on_gtk([&] { visible = gtk_widget_get_visible(widget_of(*window)); });
  EXPECT_FALSE(visible);
  EXPECT_TRUE(window->restore());
}

TEST_F(GtkHostTest, ClosingRefusedByTheHandlerKeepsTheWindow) {
  auto log = std::make_shared<WindowLog>();
  auto asked = std::make_shared<std::atomic<int>>(0);
  WindowOptions options = page_options();
  // The counter goes up before the comparison: the first request gives 1 and is refused, the
  // second gives 2 and is allowed. It is shared because the handlers may outlive the test body.
  auto window = host().create_window(options, log->handlers([asked] { return ++*asked >= 2; }));
  ASSERT_TRUE(log->wait_for("loaded"));
  // Asks the window to close as a user would, which goes through the closing handler; destroy()
  // skips it.
  on_gtk([&] { gtk_window_close(GTK_WINDOW(widget_of(*window))); });
  ASSERT_TRUE(log->wait_for("closing"));
  // The event thread is served in order: once the move is reported, the refusal has been
  // handed to the GTK thread, and the round trip below comes after it.
  ASSERT_TRUE(window->move(10, 10));
  ASSERT_TRUE(log->wait_for("moved 10 10"));
  // An empty job used as a barrier: when it has run, the jobs queued before it on the GTK thread
  // have run too.
  on_gtk([] {});
  EXPECT_TRUE(window->geometry()) << "the window is still there";
  EXPECT_EQ(log->count("closed"), 0);

  on_gtk([&] { gtk_window_close(GTK_WINDOW(widget_of(*window))); });
  EXPECT_TRUE(log->wait_for("closed"));
  // One for the refused request and one for the accepted one.
  EXPECT_EQ(log->count("closing"), 2);
  EXPECT_TRUE(runner_->wait_run_ended(WAIT_S)) << "the last window has closed";
}

TEST_F(GtkHostTest, WindowsCanBeCreatedFromEveryThread) {
  // From the GTK thread itself.
  auto first_log = std::make_shared<WindowLog>();
  std::shared_ptr<WebViewWindow> first;
  // The creating thread is the one that owns the windows here, so create_window() must do the work
  // directly; waiting for another job on this thread would block forever.
  on_gtk([&] { first = host().create_window(page_options(), first_log->handlers()); });
  ASSERT_TRUE(first);
  ASSERT_TRUE(first_log->wait_for("loaded"));

  // From a handler, on the event thread, waiting for the GTK thread.
  auto second_log = std::make_shared<WindowLog>();
  auto third_log = std::make_shared<WindowLog>();
  // A shared slot for the window that the handler creates later; the handler keeps its own share
  // of it.
  auto third = std::make_shared<std::shared_ptr<WebViewWindow>>();
  WindowEvents events = second_log->handlers();
  GtkHost* gtk_host = &host();
  // Replaces only the loaded handler; the others still write to second_log.
  events.loaded = [gtk_host, third, third_log, second_log](WebViewWindow&) {
    *third = gtk_host->create_window(page_options(), third_log->handlers());
    // Logged after the slot is filled, so once the test has seen this line it can read *third.
    second_log->add("loaded");
  };
  auto second = host().create_window(page_options(), events);
  ASSERT_TRUE(second_log->wait_for("loaded"));
  ASSERT_TRUE(third_log->wait_for("loaded"));
  (*third)->evaluate_js("pushed('troisième')");
  // The report shows that the window made inside a handler has a working page and bridge.
  auto pushed = reports_.take("pushed");
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)[1], "troisième");
}

TEST_F(GtkHostTest, QuitClosesTheWindowsAndEndsRun) {
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  host().quit();
  // run() has ended but the runner still holds the host, so the calls below reach a live object
  // whose loop has stopped. They must return without waiting for that loop.
  ASSERT_TRUE(runner_->wait_run_ended(WAIT_S));
  EXPECT_TRUE(log->wait_for("closed"));
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->geometry());
  // With no loop left to show a dialog, the answer is nothing, the same as for a cancelled one.
  EXPECT_EQ(window->create_file_dialog(DialogRequest{}), std::nullopt);
  window->evaluate_js("pushed(1)");
  // Creating a window after the end is an error, unlike the calls on an existing window, which
  // only report failure.
  EXPECT_THROW(host().create_window(page_options(), log->handlers()), std::runtime_error);
}

// The file chooser that the host shows, once it is there.
GtkWidget* wait_for_file_chooser(GtkHostTest* test,
                                 const std::function<void(const std::function<void()>&)>& on_gtk) {
  (void)test;
  // The dialog is opened by another thread at an unknown moment, so this polls every 20 ms for up
  // to 30 seconds and returns null when the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    GtkWidget* found = nullptr;
    on_gtk([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item; item = item->next) {
        // Hidden choosers are skipped: only one that is on screen can be the dialog being waited
        // for.
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data))) {
          found = GTK_WIDGET(item->data);
        }
      }
      g_list_free(toplevels);
    });
    // The pointer was found on the GTK thread and callers should use it only there.
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

TEST_F(GtkHostTest, FileDialogsAnswerTheChoiceOrNothing) {
  TempDir dir;
  auto log = std::make_shared<WindowLog>();
  auto window = open_loaded(log, page_options());
  // on_gtk() is a protected member of the fixture, so the free function above gets it wrapped in a
  // lambda.
  auto gtk = [this](const std::function<void()>& work) { on_gtk(work); };

  DialogRequest save;
  save.kind = DialogKind::Save;
  save.directory = dir.path().string();
  save.save_filename = "export profils.zip";
  // The second entry has no pattern in parentheses and is expected to be left out of the dialog's
  // filters.
  save.file_types = {"Archives ZIP (*.zip)", "sans motif"};
  // create_file_dialog() blocks until the dialog is answered, so it runs on another thread while
  // this one plays the user.
  auto saving = std::async(std::launch::async, [&] { return window->create_file_dialog(save); });
  GtkWidget* dialog = wait_for_file_chooser(this, gtk);
  ASSERT_NE(dialog, nullptr);
  std::vector<std::string> filters;
  on_gtk([&] {
    GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = list; item; item = item->next) {
      // The name is copied into a std::string, so it stays valid after the dialog is gone.
      filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    }
    g_slist_free(list);
    // Answered last, once the filters have been read, because the response ends the dialog.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  });
  EXPECT_EQ(filters, std::vector<std::string>{"Archives ZIP (*.zip)"});
  auto saved = saving.get();
  ASSERT_TRUE(saved);
  // Accepting without typing anything gives the proposed name inside the requested folder.
  EXPECT_EQ(*saved, std::vector<std::string>{(dir / "export profils.zip").string()});

  DialogRequest folder;
  auto cancelled =
      std::async(std::launch::async, [&] { return window->create_file_dialog(folder); });
  dialog = wait_for_file_chooser(this, gtk);
  ASSERT_NE(dialog, nullptr);
  on_gtk([&] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
  // A cancelled dialog gives no value at all, not an empty list.
  EXPECT_EQ(cancelled.get(), std::nullopt);

  // The window goes while its dialog is open: the dialog goes with it.
  DialogRequest open;
  open.kind = DialogKind::Open;
  auto orphaned = std::async(std::launch::async, [&] { return window->create_file_dialog(open); });
  // Only checks that the dialog is up before the window is destroyed; otherwise the test could
  // miss the case it is about.
  ASSERT_NE(wait_for_file_chooser(this, gtk), nullptr);
  window->destroy();
  // get() would block forever if destroying the window left the pending call unanswered.
  EXPECT_EQ(orphaned.get(), std::nullopt);
}

}  // namespace
}  // namespace quorix::test
