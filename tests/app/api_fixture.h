#pragma once
// A controller on a fresh data folder, with a fake clock, a recording window and recording
// input, for the controller's tests.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "app/api.h"
#include "app/error_log.h"
#include "platform/test/recording_file_sync.h"
#include "platform/test/recording_input.h"
#include "platform/test/recording_window.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {

class ApiFixture : public ::testing::Test {
 protected:
  // Builds the controller (again) on the current folder; the window is attached at once
  // unless `attach_window` is false.
  Api& make_api(bool attach_window = true, bool with_input = true) {
    api.reset();
    ApiServices s;
    s.base_dir = dir.path();
    s.clock = &clock;
    s.error_log = &error_log;
    s.input = with_input ? &input : nullptr;
    s.scan_codes = &scan_codes;
    s.diagnostics = &diagnostics;
    s.file_sync = &file_sync;
    s.exit_process = [this](int status) { exit_status = status; };
    s.start_speech_worker = false;  // the tests read what is queued
    s.start_daily_backup = daily_backup;
    api = std::make_unique<Api>(std::move(s));
    if (attach_window) api->set_window(&window);
    return *api;
  }

  void TearDown() override {
    if (api) api->join_workers_for_tests();
    api.reset();
  }

  // The log lines pushed so far, as (message, kind), decoded from the scripts.
  std::vector<std::pair<std::string, std::string>> log_lines() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& script : window.calls_of("appendLog")) {
      auto args = Json::parse("[" + script.substr(10, script.size() - 11) + "]");
      out.emplace_back(args[0].get<std::string>(), args[1].get<std::string>());
    }
    return out;
  }

  TempDir dir;
  FakeClock clock{1'700'000'000.0};
  ErrorLog error_log{dir / "erreurs.log", clock};
  RecordingWindow window;
  InputRecorder recorder{clock};
  RecordingInput input{clock, recorder};
  RecordingScanCodes scan_codes{recorder};
  std::ostringstream diagnostics;
  RecordingFileSync file_sync;  // every flush of a save, in order
  std::atomic<int> exit_status{-1};
  bool daily_backup = false;
  std::unique_ptr<Api> api;
};

}  // namespace quorix::test
