#pragma once
// Small stand-ins for the desktop facilities: displays, a window that records what it is asked.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/web_view.h"

namespace quorix::test {

class FakeMonitors final : public MonitorInfo {
 public:
  FakeMonitors() = default;
  FakeMonitors(std::vector<MonitorRecord> records, std::optional<ScreenBounds> bounds)
      : records_(std::move(records)), bounds_(bounds) {}
  bool fail = false;  // every query throws, as a system call that fails would

 protected:
  std::vector<MonitorRecord> monitors_impl() override {
    if (fail) throw std::runtime_error("no displays");
    return records_;
  }
  std::optional<ScreenBounds> virtual_screen_bounds_impl() override {
    if (fail) throw std::runtime_error("no displays");
    return bounds_;
  }

 private:
  std::vector<MonitorRecord> records_;
  std::optional<ScreenBounds> bounds_;
};

// Answers geometry() with what it was last moved or resized to (as a host that honours every
// request would), and records every operation as text: "show", "resize 1000x930", "move 2000,0".
class FakeWindow final : public WebViewWindow {
 public:
  explicit FakeWindow(std::optional<WindowGeometry> geometry) : geometry_(geometry) {}

  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    operations_.clear();
  }
  void set_geometry(std::optional<WindowGeometry> geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
  }
  bool failing = false;  // every operation throws

 protected:
  void evaluate_js_impl(std::string_view) override {}
  std::optional<std::vector<std::string>> create_file_dialog_impl(const DialogRequest&) override {
    return std::nullopt;
  }
  void show_impl() override { record("show"); }
  void hide_impl() override { record("hide"); }
  void restore_impl() override { record("restore"); }
  void resize_impl(int width, int height) override {
    record("resize " + std::to_string(width) + "x" + std::to_string(height));
    std::lock_guard lock(mutex_);
    if (geometry_) geometry_->width = width, geometry_->height = height;
  }
  void move_impl(int x, int y) override {
    record("move " + std::to_string(x) + "," + std::to_string(y));
    std::lock_guard lock(mutex_);
    if (geometry_) geometry_->x = x, geometry_->y = y;
  }
  void destroy_impl() override { record("destroy"); }
  std::optional<WindowGeometry> geometry_impl() override {
    if (failing) throw std::runtime_error("window gone");
    std::lock_guard lock(mutex_);
    return geometry_;
  }

 private:
  void record(std::string op) {
    if (failing) throw std::runtime_error("window gone");
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(op));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> operations_;
  std::optional<WindowGeometry> geometry_;
};

}  // namespace quorix::test
