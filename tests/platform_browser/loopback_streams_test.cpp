// Windows and their pages' event streams: pushes, page loads, closing, and the end of run().
#include <atomic>
#include <future>

#include "tests/platform_browser/host_fixture.h"

namespace quorix::test {
namespace {

// Windows created on the host are tied by page name to the event streams that pages open, and
// these tests follow scripts from evaluate_js() to the stream's next_event(). A stream that
// connects for a window's page raises the window's loaded event; destroying the window or quitting
// the host ends the stream. WindowLog counts the loaded and closed events and can run an extra
// action on a load, which has to be set before a stream can connect. The counters are atomic
// because the callbacks need not run on the test's thread, which is also why many checks wait with
// eventually().
struct WindowLog {
  std::atomic<int> loaded{0};
  std::atomic<int> closed{0};
  std::function<void(WebViewWindow&)> on_loaded;

  // The callbacks keep a pointer to this log, so it has to outlive the windows that use them. The
  // tests declare the log before the window, which is then destroyed first.
  WindowEvents events() {
    WindowEvents events;
    events.loaded = [this](WebViewWindow& window) {
      // The count goes up before the extra action runs. A test that has received the script pushed
      // by on_loaded can therefore read the counter at once, without waiting.
      ++loaded;
      if (on_loaded) on_loaded(window);
    };
    events.closed = [this](WebViewWindow&) { ++closed; };
    return events;
  }
};

WindowOptions page_options(const std::string& page) {
  WindowOptions options;
  options.title = "QUORIX";
  options.page = page;
  return options;
}

TEST_F(LoopbackHostTest, StreamGetsPushesInOrderAndEachConnectIsALoad) {
  start();
  WindowLog log;
  log.on_loaded = [](WebViewWindow& window) { window.evaluate_js("hideSplashOverlay()"); };
  const auto window = host_->create_window(page_options("index.html"), log.events());
  EventStreamClient stream(port(), host_->token(), "index.html");
  EXPECT_EQ(stream.status(), 200);
  EXPECT_NE(stream.head().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(stream.head().find("Cache-Control: no-store"), std::string::npos);
  // The loaded handler's push arrives: the stream was registered before it ran.
  EXPECT_EQ(stream.next_event(), "hideSplashOverlay()");
  EXPECT_EQ(log.loaded, 1);
  for (int i = 0; i < 200; ++i)
    window->evaluate_js("appendLog(\"ligne " + std::to_string(i) + "\", \"info\")");
  // The reading starts only after all 200 pushes were made, so the host has to hold what the
  // client has not read yet and keep its order.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(stream.next_event(), "appendLog(\"ligne " + std::to_string(i) + "\", \"info\")");
  }
  // In an event stream a line end finishes a field, so a script of two lines needs more than one
  // data line. It must still arrive as one event with the line break restored.
  window->evaluate_js("a()\nb()");
  EXPECT_EQ(stream.next_event(), "a()\nb()");
  // A second page load: its own loaded, and from then on both streams get every push.
  EventStreamClient reload(port(), host_->token(), "index.html");
  EXPECT_EQ(reload.next_event(), "hideSplashOverlay()");
  EXPECT_EQ(log.loaded, 2);
  // The loaded handler pushes to the window, not to the stream that has just connected, so the
  // older stream receives the second load's script as well.
  EXPECT_EQ(stream.next_event(), "hideSplashOverlay()");
  window->evaluate_js("both()");
  EXPECT_EQ(stream.next_event(), "both()");
  EXPECT_EQ(reload.next_event(), "both()");
}

TEST_F(LoopbackHostTest, PushesGoOnlyToTheWindowsOwnPage) {
  start();
  WindowLog panel_log;
  WindowLog overlay_log;
  const auto panel = host_->create_window(page_options("index.html"), panel_log.events());
  const auto overlay = host_->create_window(page_options("overlay.html"), overlay_log.events());
  EventStreamClient panel_stream(port(), host_->token(), "index.html");
  EventStreamClient overlay_stream(port(), host_->token(), "overlay.html");
  // Waiting for both loads makes sure that each stream belongs to its window before the pushes
  // start. Otherwise the silence checked at the end would prove little.
  ASSERT_TRUE(eventually([&] { return panel_log.loaded == 1 && overlay_log.loaded == 1; }));
  overlay->evaluate_js("overlaySetZone(\"Lorville\")");
  panel->evaluate_js("appendLog(\"x\")");
  EXPECT_EQ(overlay_stream.next_event(), "overlaySetZone(\"Lorville\")");
  EXPECT_EQ(panel_stream.next_event(), "appendLog(\"x\")");
  // The expected scripts have already been read, so anything that turned up in this 0.3 s would be
  // a push meant for the other page.
  EXPECT_FALSE(panel_stream.next_event(0.3));
  EXPECT_FALSE(overlay_stream.next_event(0.3));
}

TEST_F(LoopbackHostTest, StreamOpenedBeforeItsWindowIsAdopted) {
  start();
  EventStreamClient early(port(), host_->token(), "overlay.html");
  EXPECT_EQ(early.status(), 200);
  // A stream for a page without a window is accepted and held open in silence. When the window is
  // created, that waiting stream counts as its first load.
  EXPECT_FALSE(early.next_event(0.3));
  WindowLog log;
  log.on_loaded = [](WebViewWindow& window) { window.evaluate_js("overlaySetMic(true)"); };
  const auto window = host_->create_window(page_options("overlay.html"), log.events());
  EXPECT_EQ(early.next_event(), "overlaySetMic(true)");
  EXPECT_EQ(log.loaded, 1);
}

TEST_F(LoopbackHostTest, EventStreamNeedsAPageOfTheFolder) {
  start();
  // Being a file that is served is not enough: sub/app.js is one, but not a page.
  // "../gui/index.html" leads back to a real page and is still refused because of its path.
  for (const std::string page : {"notes.txt", "missing.html", "../gui/index.html", "sub/app.js"}) {
    EXPECT_EQ(get_with_token("/api/events?page=" + page).status, 404) << page;
  }
}

TEST_F(LoopbackHostTest, DestroyEndsTheStreamsAfterTheClosingEvent) {
  start();
  WindowLog log;
  const auto window = host_->create_window(page_options("index.html"), log.events());
  EventStreamClient stream(port(), host_->token(), "index.html");
  ASSERT_TRUE(eventually([&] { return log.loaded == 1; }));
  window->evaluate_js("last()");
  EXPECT_TRUE(window->destroy());
  EXPECT_EQ(stream.next_event(), "last()");
  // A push made just before destroy() must still arrive, and ahead of this closing script. The
  // script tests for the function before calling it, so a page that does not define it gets no
  // error.
  EXPECT_EQ(stream.next_event(), "window.__quorixWindowClosed && __quorixWindowClosed()");
  EXPECT_TRUE(stream.wait_closed());
  EXPECT_TRUE(eventually([&] { return log.closed == 1; }));
  // Gone for good: operations fail, pushes are dropped, closed ran once.
  EXPECT_FALSE(window->destroy());
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->geometry());
  EXPECT_FALSE(window->create_file_dialog(DialogRequest{}));
  window->evaluate_js("ignored()");
  // The second destroy() above returned false, and the count shows that it did not raise the
  // closed event again.
  EXPECT_EQ(log.closed, 1);
  // The page may have a window again; a new load is a stream for it.
  WindowLog again;
  const auto second = host_->create_window(page_options("index.html"), again.events());
  EventStreamClient fresh(port(), host_->token(), "index.html");
  ASSERT_TRUE(eventually([&] { return again.loaded == 1; }));
  // The page name was free for a new window, and its load was reported to the new log alone. The
  // destroyed window's count stays at 1.
  EXPECT_EQ(log.loaded, 1);
}

TEST_F(LoopbackHostTest, WindowOperationsAreAcceptedWithoutEffect) {
  start();
  WindowLog log;
  WindowOptions options = page_options("index.html");
  options.width = 860;
  options.height = 640;
  options.x = 10;
  options.y = 20;
  const auto window = host_->create_window(options, log.events());
  EXPECT_TRUE(window->show());
  EXPECT_TRUE(window->hide());
  EXPECT_TRUE(window->restore());
  EXPECT_TRUE(window->resize(100, 100));
  EXPECT_TRUE(window->move(1, 1));
  // The geometry is still what the options asked for, although resize(100, 100) and move(1, 1)
  // were accepted just before.
  const auto geometry = window->geometry();
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->x, 10);
  EXPECT_EQ(geometry->y, 20);
  EXPECT_EQ(geometry->width, 860);
  EXPECT_EQ(geometry->height, 640);
  EXPECT_TRUE(window->start_native_drag());
  const auto centred = host_->create_window(page_options("overlay.html"), WindowEvents{});
  // No position or size was set for this window, so x is reported as 0 and the width is the
  // default of 1000.
  EXPECT_EQ(centred->geometry()->x, 0);
  EXPECT_EQ(centred->geometry()->width, 1000);
}

TEST_F(LoopbackHostTest, WindowNeedsAPageOfItsOwn) {
  start();
  EXPECT_THROW(host_->create_window(page_options("missing.html"), {}), std::runtime_error);
  EXPECT_THROW(host_->create_window(page_options("bridge.js"), {}), std::runtime_error);
  EXPECT_THROW(host_->create_window(page_options("../gui/index.html"), {}), std::runtime_error);
  // This window has to stay alive for the next line: a page can have one window at a time, and the
  // refusal depends on this one still holding index.html.
  const auto window = host_->create_window(page_options("index.html"), {});
  EXPECT_THROW(host_->create_window(page_options("index.html"), {}), std::runtime_error);
}

TEST_F(LoopbackHostTest, AStalledClientIsDroppedWithoutBlockingPushes) {
  LoopbackHostOptions options;
  options.stream_queue_events = 16;
  options.io_timeout_s = 5.0;  // the healthy client below must keep up within it on a busy machine
  start(options);
  WindowLog log;
  const auto window = host_->create_window(page_options("index.html"), log.events());
  EventStreamClient stalled(port(), host_->token(), "index.html");
  ASSERT_TRUE(eventually([&] { return log.loaded == 1; }));
  // Far more than the socket buffers hold, and the client reads nothing.
  const std::string script = "appendLog(\"" + std::string(64 * 1024, 'x') + "\")";
  // 2000 scripts of a little over 64 KiB come to about 125 MiB, far beyond the queue of 16 events.
  // evaluate_js() has to return without waiting for the client, or this loop would stall along
  // with it.
  for (int i = 0; i < 2000; ++i) window->evaluate_js(script);
  EXPECT_TRUE(stalled.wait_closed(30.0));
  // A new page load is served normally.
  EventStreamClient healthy(port(), host_->token(), "index.html");
  ASSERT_TRUE(eventually([&] { return log.loaded == 2; }));
  window->evaluate_js("fine()");
  EXPECT_EQ(healthy.next_event(), "fine()");
}

TEST_F(LoopbackHostTest, StreamSendsPingsWhenIdle) {
  LoopbackHostOptions options;
  options.ping_interval_s = 0.2;
  start(options);
  EventStreamClient stream(port(), host_->token(), "index.html");
  // No window exists for the page, so pings do not depend on one. A line that begins with a colon
  // is a comment in an event stream, so the page's script sees no event.
  EXPECT_TRUE(stream.socket().read_until(": ping\n\n", 10.0));
}

TEST_F(LoopbackHostTest, PushRightAfterTheHeadReachesTheStream) {
  start();
  const auto window = host_->create_window(page_options("index.html"), {});
  // A page that has seen its stream open must get every push from then on; a stream whose
  // head went out before it was registered loses the pushes of that moment.
  for (int i = 0; i < 40; ++i) {
    EventStreamClient stream(port(), host_->token(), "index.html");
    ASSERT_EQ(stream.status(), 200);
    const std::string script = "tour(" + std::to_string(i) + ")";
    window->evaluate_js(script);
    EXPECT_EQ(stream.next_event(), script);
  }
}

TEST_F(LoopbackHostTest, QuitEndsRunWhileClientsAreConnected) {
  start();
  WindowLog log;
  const auto window = host_->create_window(page_options("index.html"), log.events());
  EventStreamClient stream(port(), host_->token(), "index.html");
  ASSERT_TRUE(eventually([&] { return log.loaded == 1; }));
  TestSocket idle(port());
  // The head is left unfinished, so this connection is still being read when the host quits.
  idle.send("GET / HTTP/1.1\r\n");
  std::promise<void> dialog_started;
  // create_file_dialog() blocks until the page answers or the host ends it, so it needs a thread
  // of its own. The promise shows only that this thread has started; the event read further down
  // shows that the dialog has reached the page.
  auto dialog = std::async(std::launch::async, [&] {
    dialog_started.set_value();
    return window->create_file_dialog(DialogRequest{DialogKind::Folder, "", "", {}});
  });
  dialog_started.get_future().wait();
  ASSERT_TRUE(stream.next_event());  // the dialog's push: the dialog waits now
  host_->quit();
  loop_.join();  // returns although three connections and a dialog were open
  EXPECT_TRUE(stream.wait_closed());
  // A dialog cut off by the quit returns without a choice, and so its thread can finish.
  EXPECT_EQ(dialog.get(), std::nullopt);
  window->evaluate_js("after()");  // no one listens; nothing breaks
  host_->run();                    // a quit is for good: run() returns at once
}

}  // namespace
}  // namespace quorix::test
