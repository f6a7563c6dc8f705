/*
 * Windows log the operations asked of them as text, and the fire functions call the matching event
 * handler on the caller's thread, if there is one. The host creates these windows, keeps them in
 * creation order and plays a test's steps as its run loop. Each window has its own mutex, apart
 * from the host's. Event handlers and run steps are called with neither held by this code, so they
 * may use the window and the host freely.
 */
#include "platform/test/recording_host.h"

#include <stdexcept>

namespace quorix {

// Takes the mutex itself, so callers must not hold it.
void RecordingHostWindow::record(std::string operation) {
  std::lock_guard lock(ops_mutex_);
  operations_.push_back(std::move(operation));
}

std::vector<std::string> RecordingHostWindow::operations() const {
  std::lock_guard lock(ops_mutex_);
  return operations_;
}

bool RecordingHostWindow::destroyed() const {
  std::lock_guard lock(ops_mutex_);
  return destroyed_;
}

void RecordingHostWindow::set_geometry(std::optional<WindowGeometry> geometry) {
  std::lock_guard lock(ops_mutex_);
  geometry_ = geometry;
}

void RecordingHostWindow::set_drag_failure(std::optional<std::string> failure) {
  std::lock_guard lock(ops_mutex_);
  drag_failure_ = std::move(failure);
}

void RecordingHostWindow::resize_impl(int width, int height) {
  record("resize " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingHostWindow::move_impl(int x, int y) {
  record("move " + std::to_string(x) + "," + std::to_string(y));
}

void RecordingHostWindow::destroy_impl() {
  // Logged on every call, while the closed event fires only once however often the window is
  // destroyed.
  record("destroy");
  {
    // This scope ends before fire_closed(), which locks the same mutex.
    std::lock_guard lock(ops_mutex_);
    destroyed_ = true;
  }
  fire_closed();
}

std::optional<WindowGeometry> RecordingHostWindow::geometry_impl() {
  std::lock_guard lock(ops_mutex_);
  return geometry_;
}

void RecordingHostWindow::start_native_drag_impl() {
  // Recorded before the failure check, so a drag that throws still shows in operations().
  record("drag");
  std::lock_guard lock(ops_mutex_);
  if (drag_failure_) throw std::runtime_error(*drag_failure_);
}

void RecordingHostWindow::fire_loaded() {
  if (events_.loaded) events_.loaded(*this);
}

void RecordingHostWindow::fire_moved(int x, int y) {
  if (events_.moved) events_.moved(*this, x, y);
}

void RecordingHostWindow::fire_resized(int width, int height) {
  if (events_.resized) events_.resized(*this, width, height);
}

bool RecordingHostWindow::fire_closing() {
  // Without a handler the answer is true.
  return events_.closing ? events_.closing(*this) : true;
}

void RecordingHostWindow::fire_closed() {
  {
    // The flag is tested and set under one lock, so of two threads closing at once only one calls
    // the handler; the call itself is made after unlocking.
    std::lock_guard lock(ops_mutex_);
    if (closed_fired_) return;
    closed_fired_ = true;
  }
  if (events_.closed) events_.closed(*this);
}

std::vector<std::shared_ptr<RecordingHostWindow>> RecordingHost::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::shared_ptr<RecordingHostWindow> RecordingHost::last_window() const {
  std::lock_guard lock(mutex_);
  return windows_.empty() ? nullptr : windows_.back();
}

void RecordingHost::set_creation_failure(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

bool RecordingHost::quit_called() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

std::shared_ptr<WebViewWindow> RecordingHost::create_window_impl(const WindowOptions& options,
                                                                 WindowEvents events) {
  std::lock_guard lock(mutex_);
  // Fails before a window exists, so nothing is added to windows(); later creations fail too until
  // the text is cleared.
  if (failure_) throw std::runtime_error(*failure_);
  auto window = std::make_shared<RecordingHostWindow>(options, std::move(events));
  // The list shares ownership, so a window can still be inspected after its user has let go of it.
  windows_.push_back(window);
  return window;
}

void RecordingHost::set_run(std::function<void()> steps) {
  std::lock_guard lock(mutex_);
  run_ = std::move(steps);
}

void RecordingHost::run_impl() {
  std::function<void()> steps;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the steps may create windows, call quit or replace the steps themselves
    // without deadlock. The run ends when they return; quitting only sets a flag and does not
    // interrupt them.
    steps = run_;
  }
  if (steps) steps();
}

void RecordingHost::quit_impl() {
  std::lock_guard lock(mutex_);
  quit_ = true;
}

}  // namespace quorix
