#pragma once
// A tray facility for tests: records the icon it was asked to show, lets the test build the
// menu and run its entries (on the test's thread, as the tray's thread would), and tells
// whether the icon was stopped.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace quorix {

class RecordingTrayFacility final : public TrayFacility {
 public:
  RecordingTrayFacility();

  // While set, start() gives no icon.
  void fail_start(bool fail);

  // How many icons were started; what the last one was started with.
  int starts() const;
  std::optional<TrayIconSettings> icon_spec() const;
  // Builds the last icon's menu now (empty when none was started).
  std::vector<TrayMenuEntry> build_menu() const;
  // Builds the menu and runs the entry reached by these labels ({"Profil de commandes",
  // "Combat"}); false when there is no such entry, it has no action, or the icon was stopped.
  bool run(const std::vector<std::string>& label_path) const;
  // Runs the default entry, as a click on the icon does; false as for run().
  bool run_default() const;

  bool stopped() const;
  int stop_calls() const;
  int refresh_calls() const;
  // Whether the last icon object has been destroyed.
  bool icon_destroyed() const;

  struct State;

 protected:
  std::unique_ptr<TrayIcon> start_impl(TrayIconSettings icon_spec) override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorix
