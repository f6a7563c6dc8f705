/*
 * Reports the state of the local model server to the page and runs the long jobs around it:
 * installing the server, fetching a model and removing one. The status check works in the caller's
 * thread, while each job gets a thread of its own and reports through page calls and the log. An
 * install runs as a chain: download, signature check, launch, wait for the server, then the same
 * fetch that the page can ask for directly. Busy flags under one mutex refuse a second install or
 * fetch request while the first is active. One stop event ends the waits and silences the reports
 * at shutdown, when the destructor also kills the tracked children before it joins the threads.
 */
#include "assistant/server_manager.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#include "assistant/pull_progress.h"
#include "support/environment.h"
#include "support/page_script.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/value_conv.h"

namespace quorix::assistant {
namespace {

constexpr std::string_view TOOL_NAME = "ollama";

// Lets a host setting with or without trailing slashes give the same address once a path is
// appended.
std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Bytes as whole megabytes (nearest, halves to even), as the download messages show them.
long long megabytes(std::uint64_t bytes) {
  // 1048576 is 1024 x 1024. With the default rounding mode 1,572,864 bytes (1.5) give 2, and
  // 2,621,440 bytes (2.5) give 2 as well.
  return static_cast<long long>(std::nearbyint(static_cast<double>(bytes) / 1048576.0));
}

// Tries up to 100 random names and creates the file empty, which also shows that the folder can be
// written to. When no attempt succeeds the exception reaches the install thread, which turns it
// into the message for the page.
std::filesystem::path unique_installer_path(const std::filesystem::path& folder) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "ollama_installer_%016llx.exe",
                  static_cast<unsigned long long>(random()));
    std::filesystem::path path = folder / name;
    std::error_code error;
    if (std::filesystem::exists(path, error) || error) continue;
    std::ofstream create(path, std::ios::binary);
    if (create) return path;
  }
  throw std::runtime_error(installer_temp_file_failed_text(path_to_utf8(folder)));
}

void remove_quietly(const std::filesystem::path& path) {
  // The path is still empty when an install failed before its file was created.
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Json bool_result(bool ok) {
  return Json{{"ok", ok}};
}

Json refusal(std::string_view error) {
  return Json{{"ok", false}, {"error", std::string(error)}};
}

// Clears a busy flag when the worker ends, however it ends.
class BusyFlag {
 public:
  BusyFlag(std::mutex& mutex, bool& flag) : mutex_(mutex), flag_(flag) {}
  // Takes the mutex because the request methods read the flag under it. The workers declare this
  // object first, so the flag falls only after the job has returned or thrown.
  ~BusyFlag() {
    std::lock_guard lock(mutex_);
    flag_ = false;
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  std::mutex& mutex_;
  bool& flag_;
};

}  // namespace

std::string overlay_ai_line(const Json& status) {
  // The object test has to come first, because value() throws on other JSON types; the short
  // circuit makes such a status count as offline.
  const bool running = status.is_object() && truth_value(status.value("running", Json(false)));
  if (!running) return std::string(OVERLAY_AI_OFFLINE);
  if (!truth_value(status.value("modelReady", Json(false))))
    return std::string(OVERLAY_AI_MODEL_MISSING);
  // A missing, empty or non-text model still gives the ready line, only without a name.
  const Json model = status.value("model", Json(""));
  const std::string name = model.is_string() ? model.get<std::string>() : std::string();
  if (name.empty()) return std::string(OVERLAY_AI_READY);
  return std::string(OVERLAY_AI_READY) + " · " + name;
}

void OllamaInstallerSteps::download(const std::string& url, const std::filesystem::path& target,
                                    const Progress& on_chunk, const Event& cancel) {
  download_impl(url, target, on_chunk, cancel);
}

// An exception during the check counts as a refusal, so a check that could not be completed never
// lets the installer start.
bool OllamaInstallerSteps::signature_trusted(const std::filesystem::path& file) noexcept {
  try {
    return signature_trusted_impl(file);
  } catch (...) {
    return false;
  }
}

// Hands children out through the program's runner and keeps track of those still running, so
// that the owner's destructor can end a fetch that would otherwise run for many minutes.
class ServerManager::StoppableRunner final : public ProcessRunner {
 public:
  explicit StoppableRunner(ProcessRunner& inner) : inner_(inner) {}

  // Kills every running child, and every child started from now on as soon as it starts.
  void stop_all() {
    // The lock is held during the kills: a child leaves `live_` under the same mutex in its
    // destructor, so none of these pointers can go stale inside the loop.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (ChildProcess* child : live_) child->kill();
  }

 protected:
  std::unique_ptr<ChildProcess> start_impl(const ProcessRequest& request) override {
    return std::make_unique<TrackedChild>(*this, inner_.start(request));
  }
  // Detached processes are passed on without being tracked, so stop_all() does not end a server or
  // an installer started this way.
  void start_detached_impl(const ProcessRequest& request) override {
    inner_.start_detached(request);
  }
  std::optional<std::filesystem::path> which_impl(std::string_view name) const override {
    return inner_.which(name);
  }

 private:
  class TrackedChild final : public ChildProcess {
   public:
    TrackedChild(StoppableRunner& owner, std::unique_ptr<ChildProcess> inner)
        : owner_(owner), inner_(std::move(inner)) {
      // Registering and testing `stopped_` under one lock leaves no gap: a child that registers
      // before stop_all() is found in `live_`, and one that registers after it sees the flag and
      // is killed here.
      std::lock_guard lock(owner_.mutex_);
      owner_.live_.insert(this);
      if (owner_.stopped_) inner_->kill();
    }
    ~TrackedChild() override {
      // The body runs before `inner_` is destroyed, so the pointer is out of the set while the
      // child behind it still exists.
      std::lock_guard lock(owner_.mutex_);
      owner_.live_.erase(this);
    }
    TrackedChild(const TrackedChild&) = delete;
    TrackedChild& operator=(const TrackedChild&) = delete;

   protected:
    ProcessResult wait_impl() override { return inner_->wait(); }
    void terminate_impl() override { inner_->terminate(); }
    void kill_impl() override { inner_->kill(); }
    bool running_impl() const override { return inner_->running(); }

   private:
    StoppableRunner& owner_;
    std::unique_ptr<ChildProcess> inner_;
  };

  ProcessRunner& inner_;
  std::mutex mutex_;
  // Non-owning: each child belongs to whoever started it and removes itself on destruction.
  std::set<ChildProcess*> live_;
  bool stopped_ = false;
};

// The client gets the stoppable runner, not the plain one, so that its fetches can be killed at
// shutdown. It is built from `runner_` and `settings_`, and members are initialized in the order
// of their declaration, so the class must declare both before `client_`. A null `installer` means
// that the program cannot install the server itself.
ServerManager::ServerManager(HttpClient& http, ProcessRunner& processes, Clock& clock,
                             ServerManagerCallbacks callbacks, ServerManagerSettings settings,
                             OllamaInstallerSteps* installer)
    : processes_(processes),
      clock_(clock),
      callbacks_(std::move(callbacks)),
      settings_(std::move(settings)),
      installer_(installer),
      runner_(std::make_unique<StoppableRunner>(processes)),
      client_(
          std::make_unique<OllamaClient>(http, *runner_, settings_.base_url, settings_.limits)) {
  if (callbacks_.thread_failure) threads_.set_failure_handler(callbacks_.thread_failure);
}

// The order matters. The event comes first, so that waits end and reports stop; then the children
// are killed, because a fetch has no time-out and its thread waits for the child; only then can
// the join finish soon.
ServerManager::~ServerManager() {
  stop_.set();
  runner_->stop_all();
  threads_.stop_and_join();
}

void ServerManager::wait_idle_for_tests() {
  threads_.join_finished_for_tests();
}

std::string ServerManager::download_page() const {
  return without_trailing_slashes(settings_.download_host) + std::string(OLLAMA_DOWNLOAD_PATH);
}

// Asks the settings callback on each call, so a model changed in the settings takes effect with
// the next request.
std::string ServerManager::current_model() const {
  return callbacks_.settings ? callbacks_.settings().ai_model : std::string(DEFAULT_OLLAMA_MODEL);
}

// The callback is optional, and a call made once `stop_` is set is dropped, so the workers need no
// check of their own before they report.
void ServerManager::push_call(std::string_view function, const Json& argument) {
  if (stop_.is_set() || !callbacks_.push) return;
  callbacks_.push(page_call(function, {argument}));
}

void ServerManager::push_call(std::string_view function, const std::vector<Json>& arguments) {
  if (stop_.is_set() || !callbacks_.push) return;
  callbacks_.push(page_call(function, arguments));
}

std::vector<std::string> ServerManager::manual_install_steps() const {
  const std::string page = download_page();
  return {
      manual_step_install_text(page),
      std::string(MANUAL_STEP_START_TEXT),
      std::string(MANUAL_STEP_RECHECK_TEXT),
  };
}

void ServerManager::log(std::string_view message, std::string_view kind) {
  if (stop_.is_set() || !callbacks_.log) return;
  callbacks_.log(message, kind);
}

// The runner's own lookup wins; after it the fallback paths are tried in their order. The
// error_code overload makes an unreadable path count as no file instead of throwing.
std::optional<std::filesystem::path> ServerManager::find_ollama_executable() const {
  if (auto found = processes_.which(TOOL_NAME)) return found;
  for (const auto& path : settings_.fallback_paths) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

Json ServerManager::_ai_ping_ollama() const {
  const std::string model = current_model();
  OllamaProbe probe = client_->probe();
  // A stopped server and one that gave a bad answer both become false here; the probe's error text
  // is not passed on.
  const bool running = probe.running();
  Json status = Json::object();
  status["running"] = running;
  // The listing may carry a tag that the setting lacks: "llama3" is ready when "llama3:latest" is
  // listed.
  status["modelReady"] = running && ollama_model_listed(probe.models, model);
  status["model"] = model;
  status["installedModels"] = running ? Json(probe.models) : Json::array();
  return status;
}

Json ServerManager::stopped_payload(bool installed) const {
  Json status = Json::object();
  status["running"] = false;
  status["modelReady"] = false;
  status["model"] = current_model();
  status["installedModels"] = Json::array();
  status["installed"] = installed;
  status["downloadUrl"] = download_page();
  // Where the program cannot install the server itself, the player gets the steps instead of
  // a button that can only fail.
  status["autoInstall"] = installer_ != nullptr;
  // The steps are added only when the tool was not found and no installer is available; a server
  // that is installed but stopped does not need them.
  if (!installed && installer_ == nullptr) status["installSteps"] = manual_install_steps();
  return status;
}

// Probes first and looks for the tool only when nothing runs. The early return for a running
// server carries no `installed` key, while the other results do.
Json ServerManager::_ai_check_status_impl(bool allow_autostart) {
  Json status = _ai_ping_ollama();
  if (status["running"].get<bool>()) return status;
  const std::optional<std::filesystem::path> tool = find_ollama_executable();
  if (!tool) return stopped_payload(false);
  if (!allow_autostart) return stopped_payload(true);

  log(AUTOSTART_TRYING_TEXT, "info");
  client_->serve(*tool);  // a failed launch is silent: the next probe tells
  // One fixed wait, then one more probe: a server that takes longer is reported as not running,
  // though installed. Passing `stop_` lets shutdown cut the wait short.
  clock_.sleep_s(settings_.autostart_wait_s, &stop_);
  status = _ai_ping_ollama();
  status["installed"] = true;
  if (status["running"].get<bool>()) {
    log(AUTOSTART_DONE_TEXT, "success");
  } else {
    status["downloadUrl"] = download_page();
  }
  return status;
}

// Blocks its caller for the probes and, after a launch, for the start-up wait. The flag may be any
// JSON value and is read by its truth. The overlay line is made from the same status that is
// returned, so the two agree.
Json ServerManager::ai_check_status(const Json& allow_autostart) {
  Json status = _ai_check_status_impl(truth_value(allow_autostart));
  if (callbacks_.overlay_set_ai && !stop_.is_set())
    callbacks_.overlay_set_ai(overlay_ai_line(status));
  return status;
}

Json ServerManager::ai_install_ollama() {
  {
    std::lock_guard lock(busy_mutex_);
    if (installing_) return refusal(INSTALL_ALREADY_RUNNING_TEXT);
    // Set here under the lock, not in the thread, so that two requests in quick succession cannot
    // both get through.
    installing_ = true;
  }
  const bool started = threads_.spawn([this] {
    BusyFlag busy(busy_mutex_, installing_);
    _install_ollama_thread();
  });
  if (!started) {
    std::lock_guard lock(busy_mutex_);
    installing_ = false;  // no thread: the next request must not be refused for it
    return refusal(INSTALL_NOT_STARTED_TEXT);
  }
  return bool_result(true);
}

// Runs the whole install in its own thread. Until the launch, a failure goes through the one catch
// block, which reports it, adds the manual hint, sends the false result and removes the file.
void ServerManager::_install_ollama_thread() {
  const std::string page = download_page();
  if (installer_ == nullptr) {
    push_call("aiInstallOllamaProgress", auto_install_unavailable_text(page));
    push_call("aiInstallOllamaDone", false);
    return;
  }

  std::filesystem::path installer_path;
  try {
    push_call("aiInstallOllamaProgress", INSTALLER_DOWNLOADING_TEXT);
    installer_path = unique_installer_path(settings_.base_dir);
    const std::string url = without_trailing_slashes(settings_.download_host) +
                            std::string(OLLAMA_WINDOWS_INSTALLER_PATH);
    // No real percentage is -1, so the first chunk is reported even at 0 %.
    int last_percent = -1;
    installer_->download(
        url, installer_path,
        [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
          // Without a total, or with a total of 0, there is no percentage to divide out: each
          // chunk is then reported, with -1 in place of the total.
          if (total && *total > 0) {
            // Whole percents limit the page calls: 3,000,000 of 200,000,000 bytes give 1, and
            // nothing more is sent until 4,000,000 bytes make it 2.
            const int percent = static_cast<int>(downloaded * 100 / *total);
            if (percent == last_percent) return;
            last_percent = percent;
            push_call("aiInstallOllamaProgress",
                      installer_progress_text(megabytes(downloaded), megabytes(*total)));
          } else {
            push_call("aiInstallOllamaProgress",
                      installer_progress_text(megabytes(downloaded), -1));
          }
        },
        stop_);
    // A download that returns after a stop may have left only part of the file, so it is removed
    // before the signature is even looked at.
    if (stop_.is_set()) {
      remove_quietly(installer_path);
      return;
    }
    // Code fetched from the network is never started unless its publisher's signature checks.
    if (!installer_->signature_trusted(installer_path)) {
      // Thrown rather than handled here, so that a refused file is reported and removed by the
      // catch block like any other failure.
      throw std::runtime_error(std::string(INSTALLER_SIGNATURE_REFUSED_TEXT));
    }
    push_call("aiInstallOllamaProgress", INSTALLER_STARTING_TEXT);
    ProcessRequest launch;
    launch.argv = {path_to_utf8(installer_path)};
    launch.working_dir = settings_.base_dir;
    launch.hidden = false;
    runner_->start_detached(launch);
    // True means that the installer was started, not that it has finished; the progress calls go
    // on after it.
    push_call("aiInstallOllamaDone", true);
  } catch (const std::exception& error) {
    push_call("aiInstallOllamaProgress", install_error_text(error.what()));
    push_call("aiInstallOllamaProgress", manual_install_hint_text(page));
    push_call("aiInstallOllamaDone", false);
    remove_quietly(installer_path);
    return;
  }

  push_call("aiInstallOllamaProgress", SERVER_WAIT_TEXT);
  const bool ready = _wait_for_ollama_ready(settings_.ready_timeout_s, settings_.ready_interval_s);
  // The installer has usually ended by now; while it still runs its file cannot be removed
  // and stays in the program's folder.
  remove_quietly(installer_path);
  if (stop_.is_set()) return;
  // The result was already sent at the launch, so a server that stays silent adds only a message,
  // and no fetch is tried.
  if (!ready) {
    push_call("aiInstallOllamaProgress", SERVER_STILL_SILENT_TEXT);
    return;
  }
  const std::string model = current_model();
  push_call("aiInstallOllamaProgress", server_started_pulling_text(model));
  run_pull(model);
}

// Polls until the server answers, the time runs out or a stop is asked for. The deadline is tested
// before each round, so a time-out of 0 returns false without a probe.
bool ServerManager::_wait_for_ollama_ready(double timeout_s, double interval_s) {
  const double deadline_s = clock_.now_s() + timeout_s;
  bool start_attempted = false;
  while (clock_.now_s() < deadline_s) {
    if (stop_.is_set()) return false;
    if (client_->probe().running()) return true;
    if (!start_attempted) {
      // The search is repeated in each round because the installer may not have put the tool in
      // place yet. Once it is found, the launch is tried a single time, whatever its outcome;
      // further rounds only probe.
      if (auto tool = find_ollama_executable()) {
        start_attempted = true;
        client_->serve(*tool);
      }
    }
    if (clock_.sleep_s(interval_s, &stop_)) return false;
  }
  return false;
}

Json ServerManager::ai_pull_model() {
  {
    std::lock_guard lock(busy_mutex_);
    if (pulling_) return refusal(PULL_ALREADY_RUNNING_TEXT);
    pulling_ = true;
  }
  // Read in the calling thread and copied into the worker, so a change of settings during the
  // fetch does not switch models midway.
  const std::string model = current_model();
  const bool started = threads_.spawn([this, model] {
    BusyFlag busy(busy_mutex_, pulling_);
    run_pull(model);
  });
  if (!started) {
    std::lock_guard lock(busy_mutex_);
    // The worker never ran, so no BusyFlag will clear this.
    pulling_ = false;
    return refusal(PULL_NOT_STARTED_TEXT);
  }
  return bool_result(true);
}

// Shared by the page's request and the end of an install; it runs in the caller's thread until the
// tool exits. Unless a stop comes in between, each path sends exactly one aiPullDone.
void ServerManager::run_pull(const std::string& model) {
  const std::optional<std::filesystem::path> tool = find_ollama_executable();
  if (!tool) {
    push_call("aiPullProgress", pull_tool_missing_text(download_page()));
    push_call("aiPullDone", false);
    return;
  }
  try {
    // A redraw that tells nothing new (a spinner frame, a new rate) is not pushed again.
    std::string last_key;
    const int code = client_->pull(*tool, model, [this, &last_key](const std::string& line) {
      const PullProgress progress = pull_progress_of(line);
      // "pulling abc: 42% 900 MB/2.0 GB 20 MB/s" has the key "pulling abc 42"; the same line at 21
      // MB/s has that key too and is dropped. The next percentage changes the key and goes
      // through.
      if (progress.text.empty() || progress.key == last_key) return;
      last_key = progress.key;
      if (progress.percent)
        push_call("aiPullProgress", std::vector<Json>{progress.text, *progress.percent});
      else
        push_call("aiPullProgress", progress.text);
    });
    // At shutdown the child is killed, so its exit code says nothing about the fetch.
    if (stop_.is_set()) return;
    if (code == 0) {
      push_call("aiPullDone", true);
      return;
    }
    push_call("aiPullProgress", pull_exit_code_text(code));
  } catch (const ProcessError& error) {
    // The lookup above found the tool, so this means that its file vanished before the run, and
    // the page gets a text of its own for it.
    if (error.kind() == ProcessErrorKind::NotFound) {
      push_call("aiPullProgress", pull_tool_gone_text(download_page()));
    } else {
      push_call("aiPullProgress", install_error_text(error.what()));
    }
  } catch (const std::exception& error) {
    push_call("aiPullProgress", install_error_text(error.what()));
  }
  // Reached after a non-zero exit code and after each caught exception.
  push_call("aiPullDone", false);
}

Json ServerManager::ai_uninstall_model(const Json& model_id) {
  // Values that are not text become empty and are refused together with blank ids; otherwise the
  // trimmed id is used from here on.
  const std::string id = model_id.is_string() ? trim(model_id.get<std::string>()) : std::string();
  if (id.empty()) return refusal(NO_MODEL_GIVEN_TEXT);
  // The id is captured by value because the thread outlives this call.
  threads_.spawn([this, id] { _uninstall_model_thread(id); });
  return bool_result(true);
}

// The reason for a failure goes to the log, while the page call carries only success or failure.
void ServerManager::_uninstall_model_thread(const std::string& model_id) {
  const std::optional<std::filesystem::path> tool = find_ollama_executable();
  if (!tool) {
    log(uninstall_model_tool_missing_text(model_id), "error");
    push_call("aiUninstallDone", false);
    return;
  }
  try {
    // An id beginning with "-" and a time-out both throw and end in the catch block; a refusal by
    // the tool comes back as an exit code with its error text.
    const OllamaRemoval removal = client_->remove_model(*tool, model_id);
    if (removal.ok()) {
      log(model_uninstalled_text(model_id), "success");
      push_call("aiUninstallDone", true);
      return;
    }
    log(uninstall_model_refused_text(model_id, removal.error_text), "error");
  } catch (const std::exception& error) {
    log(uninstall_model_failed_text(model_id, error.what()), "error");
  }
  push_call("aiUninstallDone", false);
}

}  // namespace quorix::assistant
