#pragma once
// Speech output of the controller: the speech worker (its queue, its one thread, the playing
// child and the mute time point) and the installer of the speech engine and its voices (their
// download threads). It owns both and registers their bridge methods. The voice, its scales
// and the radio effect are stored with the assistant's settings: it reads them, and has a
// deleted voice forgotten, through its host.
//
// Threads: every method may be called from any thread; say() never waits. The worker's thread
// reads the settings through the host for each item. The destructor drops what waits, kills
// the playing child and joins the worker, then the installer's threads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_table.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "speech/piper_install.h"
#include "speech/speech_worker.h"
#include "support/clock.h"
#include "support/json.h"

namespace quorix {

// What speech output needs from the rest of the controller.
struct SpeechHost {
  // Writes one journal line (text, kind).
  std::function<void(std::string_view text, std::string_view kind)> log;
  // Runs a script in the panel (the installer's progress).
  std::function<void(std::string_view script)> push;
  // The voice, its scales and the radio effect in force.
  std::function<speech::SpeechSettings()> settings;
  // The assistant's name, which the stop phrase and the voice's test sentence say.
  std::function<std::string()> assistant_name;
  // A voice's files were deleted: the settings forget it when it is the selected one.
  std::function<void(const std::string& voice_id)> voice_deleted;
};

class SpeechService {
 public:
  // `clock`, `processes`, `http` and the worker's desktop must outlive this object. The
  // configurations' base_dir are filled in here. The worker's thread is not started.
  SpeechService(const std::filesystem::path& base_dir, Clock& clock, ProcessRunner& processes,
                HttpClient& http, speech::SpeechWorkerConfig worker,
                speech::PiperInstallerConfig install, SpeechHost host);
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // Queues a text (never waits); no voice: the configured one.
  void say(std::string_view text, const std::optional<std::string>& piper_voice = std::nullopt);
  // Stops the item playing and drops what waits.
  void interrupt();
  // Whether a heard text (lower case, trimmed) is the assistant's name with a stop word.
  bool is_stop_phrase(std::string_view text_norm) const;
  // The texts waiting in the queue.
  std::vector<std::string> pending_speech() const;
  // The worker itself: its thread's start, whether it speaks, its mute time point.
  speech::SpeechWorker& worker() { return worker_; }

  // ---- Bridge methods ----
  Json piper_get_status();
  Json piper_install();
  Json piper_download_voice(const Json& voice_id);
  Json piper_delete_voice(const Json& voice_id);
  // Says the test sentence with the voice given, or the configured one; a refusal names what
  // keeps it from being heard.
  Json ai_test_piper_voice(const Json& voice_id = nullptr);

 private:
  const SpeechHost host_;
  const std::filesystem::path base_dir_;
  // The installer goes after the worker (members are destroyed in reverse order).
  speech::PiperInstaller installer_;
  speech::SpeechWorker worker_;
};

}  // namespace quorix
