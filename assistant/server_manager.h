#pragma once
// Management of the local language-model server from the assistant's panel: where its
// command-line tool lives, whether the server runs and holds the chosen model (with an
// automatic start on the user's request), the server's installation, and the fetch and removal
// of models. Every status check also sets the overlay's assistant line.
//
// Threads: the status check runs on its caller's thread (about 2 s at most, 5.5 s with an
// automatic start); installation, fetch and removal each run on a thread of their own, owned by
// this object. The destructor interrupts them (a running fetch or removal is killed, waits end)
// and joins them; the callbacks must stay usable until it returns. After the destructor has
// begun, threads end without further pushes or log lines.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ai_settings.h"
#include "assistant/assistant_texts.h"
#include "assistant/ollama_client.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "support/clock.h"
#include "support/event.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix::assistant {

// The server's download site unless the player configures another host.
inline constexpr std::string_view OLLAMA_DOWNLOAD_DEFAULT_HOST = "https://ollama.com";
inline constexpr std::string_view OLLAMA_DOWNLOAD_PATH = "/download";
inline constexpr std::string_view OLLAMA_WINDOWS_INSTALLER_PATH = "/download/OllamaSetup.exe";

inline constexpr double OLLAMA_AUTOSTART_WAIT_S = 1.5;
inline constexpr double OLLAMA_READY_TIMEOUT_S = 300.0;
inline constexpr double OLLAMA_READY_INTERVAL_S = 3.0;

// The overlay's assistant line for a status payload.
std::string overlay_ai_line(const Json& status);

// The parts of the server's installation that depend on the system: fetching the installer
// (with the program's download routine) and checking its publisher's signature. Only Windows
// has an implementation; elsewhere the manager is given none and says so to the user.
class OllamaInstallerSteps {
 public:
  using Progress =
      std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;
  virtual ~OllamaInstallerSteps() = default;

  // Downloads `url` into `target` (replacing it), calling `on_chunk` after every block written.
  // Throws on failure (what() is a French text); ends soon with a failure once `cancel` is set.
  void download(const std::string& url, const std::filesystem::path& target,
                const Progress& on_chunk, const Event& cancel);
  // True only when the system's trust check positively accepts the file's signature; any
  // failure of the check itself counts as a refusal. Never throws.
  bool signature_trusted(const std::filesystem::path& file) noexcept;

 protected:
  virtual void download_impl(const std::string& url, const std::filesystem::path& target,
                             const Progress& on_chunk, const Event& cancel) = 0;
  virtual bool signature_trusted_impl(const std::filesystem::path& file) = 0;
};

struct ServerManagerSettings {
  std::string base_url = OLLAMA_BASE_URL;
  OllamaLimits limits;
  std::string download_host = std::string(OLLAMA_DOWNLOAD_DEFAULT_HOST);
  // Tried in order when the tool is not on the search path (the desktop integration's places for
  // it).
  std::vector<std::filesystem::path> fallback_paths;
  // The program's folder: the installer is downloaded there and started from there.
  std::filesystem::path base_dir;
  double autostart_wait_s = OLLAMA_AUTOSTART_WAIT_S;
  double ready_timeout_s = OLLAMA_READY_TIMEOUT_S;
  double ready_interval_s = OLLAMA_READY_INTERVAL_S;
};

struct ServerManagerCallbacks {
  // The settings in force; only `ai_model` is read.
  std::function<AiSettings()> settings;
  // Runs a script in the control-panel page (the Progress and Done calls).
  std::function<void(std::string_view script)> push;
  // An activity-log line with its kind ("info", "success", "error").
  std::function<void(std::string_view message, std::string_view kind)> log;
  // The overlay's assistant line.
  std::function<void(std::string_view text)> overlay_set_ai;
  // A failure that escaped a worker thread (a callback that threw). Absent: ignored.
  std::function<void(const std::string& what)> thread_failure;
};

class ServerManager {
 public:
  // `http`, `processes`, `clock` and `installer` (null where the system has no automatic
  // installation) must outlive this object.
  ServerManager(HttpClient& http, ProcessRunner& processes, Clock& clock,
                ServerManagerCallbacks callbacks, ServerManagerSettings settings = {},
                OllamaInstallerSteps* installer = nullptr);
  ~ServerManager();
  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;

  // The tool's path: the search path first, then the first fallback path that is a file.
  std::optional<std::filesystem::path> find_ollama_executable() const;

  // The probe as a status payload: running, modelReady, model, installedModels.
  Json _ai_ping_ollama() const;

  // Bridge: the status payload, after setting the overlay's assistant line. `allow_autostart`
  // is taken as its truth value; only an explicit user action should pass true.
  Json ai_check_status(const Json& allow_autostart = false);
  Json _ai_check_status_impl(bool allow_autostart);

  // Bridge: {ok: true} with the installation on its own thread (Progress and Done pushes);
  // {ok: false, error} while an installation runs already.
  Json ai_install_ollama();
  // Probes every `interval_s` until the server answers (true) or `timeout_s` has passed; starts
  // the server once, the first time the tool is found.
  bool _wait_for_ollama_ready(double timeout_s, double interval_s);

  // Bridge: {ok: true} with the fetch of the chosen model on its own thread; {ok: false, error}
  // while a fetch runs already.
  Json ai_pull_model();
  // Bridge: {ok: false, error: "Aucun modèle indiqué."} for an empty id (or one that is not
  // text); otherwise {ok: true} with the removal on its own thread.
  Json ai_uninstall_model(const Json& model_id);

  // The download page's address, as the messages give it.
  std::string download_page() const;
  // What the player does where the program has no installer of its own (the status payload's
  // `installSteps` when the tool is not found).
  std::vector<std::string> manual_install_steps() const;

  // Waits until every worker thread started so far has ended (tests).
  void wait_idle_for_tests();

 private:
  class StoppableRunner;

  std::string current_model() const;
  Json stopped_payload(bool installed) const;
  void _install_ollama_thread();
  // The model fetch's steps; `model` is the id to fetch. Ends with aiPullDone.
  void run_pull(const std::string& model);
  void _uninstall_model_thread(const std::string& model_id);
  void push_call(std::string_view function, const Json& argument);
  void push_call(std::string_view function, const std::vector<Json>& arguments);
  void log(std::string_view message, std::string_view kind);

  ProcessRunner& processes_;
  Clock& clock_;
  ServerManagerCallbacks callbacks_;
  ServerManagerSettings settings_;
  OllamaInstallerSteps* installer_ = nullptr;
  Event stop_;  // set first by the destructor
  std::unique_ptr<StoppableRunner> runner_;
  std::unique_ptr<OllamaClient> client_;
  std::mutex busy_mutex_;
  bool installing_ = false;
  bool pulling_ = false;
  ThreadGroup threads_;  // last: joined before the members above go away
};

}  // namespace quorix::assistant
