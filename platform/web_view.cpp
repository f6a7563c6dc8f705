/*
 * Public entry points that hand window and host requests to the backend's virtual `_impl` methods.
 * For windows, whatever the backend throws stops here and becomes a dropped call, false, nothing
 * or a text. On the host, create_window() and run() let exceptions through to the caller, while
 * quit() swallows them.
 */
#include "platform/web_view.h"

#include <stdexcept>
#include "platform/platform_texts.h"

namespace quorix {

void WebViewWindow::evaluate_js(std::string_view script) noexcept {
  try {
    evaluate_js_impl(script);
  } catch (...) {
    // A push that the host cannot run is dropped: no caller relies on its outcome.
  }
}

std::optional<std::vector<std::string>> WebViewWindow::create_file_dialog(
    const DialogRequest& request) noexcept {
  try {
    return create_file_dialog_impl(request);
  } catch (...) {
    // Reads the same as a cancelled dialog; file_dialog() is the one that keeps the reason.
    return std::nullopt;
  }
}

std::string WebViewWindow::describe_dialog_file(DialogKind kind,
                                                const std::string& path) const noexcept {
  try {
    return describe_dialog_file_impl(kind, path);
  } catch (...) {
    return path;
  }
}

DialogOutcome WebViewWindow::file_dialog(const DialogRequest& request) noexcept {
  DialogOutcome outcome;
  try {
    outcome.paths = create_file_dialog_impl(request);
  } catch (const std::exception& error) {
    outcome.error = error.what();
    // DialogOutcome::failed() tests only for a non-empty error, so an exception with an empty
    // what() would pass for a cancelled dialog without this text.
    if (outcome.error.empty()) outcome.error = DIALOG_UNAVAILABLE_TEXT;
  } catch (...) {
    outcome.error = DIALOG_UNAVAILABLE_TEXT;
  }
  return outcome;
}

namespace {

// Turns a throw of any type into false. True means only that the backend call returned, so the
// empty default implementations in the header also report success.
template <typename F>
bool attempt(F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool WebViewWindow::show() noexcept {
  return attempt([&] { show_impl(); });
}
bool WebViewWindow::hide() noexcept {
  return attempt([&] { hide_impl(); });
}
bool WebViewWindow::restore() noexcept {
  return attempt([&] { restore_impl(); });
}
bool WebViewWindow::resize(int width, int height) noexcept {
  return attempt([&] { resize_impl(width, height); });
}
bool WebViewWindow::move(int x, int y) noexcept {
  return attempt([&] { move_impl(x, y); });
}
bool WebViewWindow::destroy() noexcept {
  return attempt([&] { destroy_impl(); });
}

std::optional<WindowGeometry> WebViewWindow::geometry() noexcept {
  try {
    return geometry_impl();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> WebViewWindow::start_native_drag() noexcept {
  try {
    start_native_drag_impl();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("erreur inconnue");
  }
}

// Reached when a backend does not override it; start_native_drag() catches the throw and returns
// this text.
void WebViewWindow::start_native_drag_impl() {
  throw std::runtime_error(WINDOW_NOT_DRAGGABLE_TEXT);
}

// No lock guards the handler, so set it before another thread can read it.
void WebViewHost::set_bridge(BridgeHandler handler) {
  bridge_ = std::move(handler);
}

std::shared_ptr<WebViewWindow> WebViewHost::create_window(const WindowOptions& options,
                                                          WindowEvents events) {
  return create_window_impl(options, std::move(events));
}

void WebViewHost::run() {
  run_impl();
}

void WebViewHost::quit() noexcept {
  try {
    quit_impl();
  } catch (...) {
    // Nothing left to stop.
  }
}

}  // namespace quorix
