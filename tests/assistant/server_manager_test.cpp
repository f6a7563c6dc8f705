// The language-model server's management: through the recording backends and a fake clock for
// its rules, and over the real backends against the stand-ins of tools/ end to end.
#include "assistant/server_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "native_backends.h"
#include "platform/platform_texts.h"
#include "platform/test/recording_http.h"
#include "platform/test/recording_process.h"
#include "support/environment.h"
#include "support/guarded.h"
#include "support/page_script.h"
#include "support/path_text.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform/loopback_http_server.h"

namespace quorix::assistant {
namespace {

// These four constants feed the scripts and the expectations alike. TAGS_URL is built from
// SERVER_URL and so must stay below it, since globals of one file are initialised in the order of
// their definition.
const std::string SERVER_URL = "http://ollama.test:11434";
const std::string TAGS_URL = SERVER_URL + "/api/tags";
const std::string TOOL = "/opt/ollama/bin/ollama";
const std::string PAGE = "https://dl.test/download";

// Expected script for a push with a single argument. Pushes carrying a text and a percentage go
// through page_call directly.
std::string call(std::string_view function, const Json& arg) {
  return page_call(function, {arg});
}
// Body of the server's answer to the tags request, for example
// {"models":[{"name":"llama3.2:latest"}]}. With no names it is a valid answer with an empty list,
// which differs from a server that does not answer.
std::string tags(std::vector<std::string> names) {
  Json models = Json::array();
  for (auto& n : names) models.push_back({{"name", n}});
  return Json{{"models", models}}.dump();
}

// One call of the log callback. The defaulted comparison lets whole vectors be compared, which
// checks number, order and kind of the lines at once.
struct LogLine {
  std::string message;
  std::string kind;
  bool operator==(const LogLine&) const = default;
};
// GoogleTest finds this by its name and argument type and uses it in failure messages, which would
// otherwise show the structure as raw bytes.
void PrintTo(const LogLine& line, std::ostream* os) {
  *os << line.kind << ": " << line.message;
}

// Builds managers over recording backends and a fake clock, and collects what they send out
// through their callbacks. The callbacks keep a pointer to the fixture; the tests hold the manager
// in a local variable, so it is gone before the members it writes to.
class ServerManagerTest : public ::testing::Test {
 protected:
  ServerManagerTest() { model.set("llama3.2"); }

  // Takes the backends explicitly, for tests that need a fresh runner per case or the real ones.
  // The fallback places are copied from the fixture at this point, so a test must set them before
  // calling make.
  std::unique_ptr<ServerManager> make(HttpClient& client, ProcessRunner& runner,
                                      OllamaInstallerSteps* installer = nullptr,
                                      std::string base_url = SERVER_URL) {
    ServerManagerCallbacks callbacks;
    // Reads the model at each call, not once at construction, so a model set later is what the
    // next reading of the settings returns.
    callbacks.settings = [this] {
      AiSettings s;
      s.ai_model = model.get();
      return s;
    };
    // The lock is needed because the manager also pushes from the thread that does the long work.
    // The view is copied into a string, as its characters need not outlive the call.
    callbacks.push = [this](std::string_view script) {
      std::lock_guard lock(mutex);
      pushes.emplace_back(script);
    };
    callbacks.log = [this](std::string_view message, std::string_view kind) {
      std::lock_guard lock(mutex);
      logs.push_back({std::string(message), std::string(kind)});
    };
    callbacks.overlay_set_ai = [this](std::string_view text) {
      std::lock_guard lock(mutex);
      overlay.emplace_back(text);
    };
    ServerManagerSettings settings;
    settings.base_url = std::move(base_url);
    settings.download_host = "https://dl.test/";
    settings.fallback_paths = fallback_paths;
    // The temporary folder is where the installer gets downloaded, so a test can tell from an
    // empty folder that nothing was left behind.
    settings.base_dir = dir.path();
    // With the fake clock, waits are recorded instead of spent: tests read them back through
    // clock.sleeps().
    return std::make_unique<ServerManager>(client, runner, clock, std::move(callbacks),
                                           std::move(settings), installer);
  }
  // The usual form, over the fixture's own recording backends. An argument of nullptr selects it
  // too and stands for a system without an installer.
  std::unique_ptr<ServerManager> make(OllamaInstallerSteps* installer = nullptr) {
    return make(http, processes, installer);
  }
  // For tests whose pushes come from the background thread. Those of ai_check_status are complete
  // when it returns, so the status tests read logs and overlay directly.
  std::vector<std::string> pushes_copy() {
    std::lock_guard lock(mutex);
    return pushes;
  }
  std::vector<LogLine> logs_copy() {
    std::lock_guard lock(mutex);
    return logs;
  }
  // Counts the requests to the tags address, that is, how often the manager asked whether the
  // server runs. Each comparison adds 0 or 1.
  int probes() const {
    int n = 0;
    for (auto& r : http.requests()) n += r.url == TAGS_URL;
    return n;
  }
  // The attempts to start the server: exactly two arguments, the second being "serve". Fetches,
  // removals and the installer do not match.
  std::vector<RecordedProcess> serves() const {
    std::vector<RecordedProcess> out;
    for (auto& p : processes.started())
      if (p.request.argv.size() == 2 && p.request.argv[1] == "serve") out.push_back(p);
    return out;
  }

  // Declared first and so destroyed last: members are destroyed in reverse order, which keeps the
  // folder until the backends are gone.
  test::TempDir dir;
  RecordingHttpClient http;
  RecordingProcessRunner processes;
  FakeClock clock;
  std::vector<std::filesystem::path> fallback_paths;
  Guarded<std::string> model;
  std::mutex mutex;
  std::vector<std::string> pushes;
  std::vector<LogLine> logs;
  std::vector<std::string> overlay;
};

// ---- Status ----

TEST_F(ServerManagerTest, RunningServerReportsWhetherTheChosenModelIsInstalled) {
  struct Case {
    std::string model;
    std::vector<std::string> listed;
    bool ready;
    std::string overlay;
  };
  // A chosen name without a tag matches the installed one tagged "latest", so "llama3.2" is ready
  // with "llama3.2:latest". A name that carries its own tag is matched as it stands.
  const Case cases[] = {
      {"llama3.2",
       {"mistral:7b", "llama3.2:latest"},
       true,
       std::string(OVERLAY_AI_READY) + " · llama3.2"},
      {"llama3.1:8b", {"llama3.1:8b"}, true, std::string(OVERLAY_AI_READY) + " · llama3.1:8b"},
      {"llama3",
       {"llama3.2:latest"},
       false,
       OVERLAY_AI_MODEL_MISSING},  // a prefix is not the model
      {"llama3.2", {}, false, OVERLAY_AI_MODEL_MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    model.set(c.model);
    // Both are reset for every case, so that the overlay lines and the scripted answer belong to
    // this case alone.
    overlay.clear();
    http.clear();
    http.script(HttpMethod::Get, TAGS_URL, ScriptedHttpReply::ok(tags(c.listed)));
    auto manager = make();
    Json status = manager->ai_check_status(true);
    Json expected = {{"running", true},
                     {"modelReady", c.ready},
                     {"model", c.model},
                     {"installedModels", c.listed}};
    EXPECT_EQ(status, expected);
    EXPECT_EQ(status.dump(), expected.dump());  // key order too
    EXPECT_EQ(overlay, std::vector<std::string>{c.overlay});
  }
  // The checks above all allowed an automatic start; since the server answered, none was made.
  EXPECT_TRUE(processes.started().empty());
}

TEST_F(ServerManagerTest, OverlayLineForEveryStatus) {
  // An empty model name leaves out the separator as well as the name, and a null status reads as
  // offline instead of failing.
  const std::pair<Json, std::string> cases[] = {
      {{{"running", true}, {"modelReady", true}, {"model", "llama3.2"}},
       std::string(OVERLAY_AI_READY) + " · llama3.2"},
      {{{"running", true}, {"modelReady", true}, {"model", ""}}, OVERLAY_AI_READY},
      {{{"running", true}, {"modelReady", false}, {"model", "llama3.2"}}, OVERLAY_AI_MODEL_MISSING},
      {{{"running", false}, {"modelReady", false}, {"model", "llama3.2"}}, OVERLAY_AI_OFFLINE},
      {Json(), OVERLAY_AI_OFFLINE},
  };
  for (const auto& [status, line] : cases) EXPECT_EQ(overlay_ai_line(status), line) << status;
}

TEST_F(ServerManagerTest, StoppedServerWithoutAutoStartStartsNothing) {
  processes.add_executable("ollama", TOOL);
  auto manager = make();
  Json status = manager->ai_check_status(false);
  // Comparing the dumps pins the order of the keys too. The download page is given although the
  // tool is installed, because the server is not running.
  EXPECT_EQ(status.dump(), Json({{"running", false},
                                 {"modelReady", false},
                                 {"model", "llama3.2"},
                                 {"installedModels", Json::array()},
                                 {"installed", true},
                                 {"downloadUrl", PAGE},
                                 {"autoInstall", false}})
                               .dump());
  EXPECT_TRUE(processes.started().empty());
  EXPECT_TRUE(clock.sleeps().empty());
  // Without a start there is nothing to wait for, so a single probe settles the status.
  EXPECT_EQ(probes(), 1);
  EXPECT_EQ(overlay, std::vector<std::string>{OVERLAY_AI_OFFLINE});
  EXPECT_TRUE(logs.empty());
}

TEST_F(ServerManagerTest, AutoStartMakesOneAttemptWaitsAndProbesAgain) {
  processes.add_executable("ollama", TOOL);
  processes.script(TOOL, {});
  // The scripted replies are used in order: the first probe is refused, the one after the start
  // finds the server with its model.
  http.script(HttpMethod::Get, TAGS_URL,
              ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée"));
  http.script(HttpMethod::Get, TAGS_URL, ScriptedHttpReply::ok(tags({"llama3.2:latest"})));
  auto manager = make();
  Json status = manager->ai_check_status(true);
  // Once the start has worked the status keeps "installed" but carries neither the download page
  // nor the installer entry, unlike the status of a server that stays down.
  EXPECT_EQ(status.dump(), Json({{"running", true},
                                 {"modelReady", true},
                                 {"model", "llama3.2"},
                                 {"installedModels", {"llama3.2:latest"}},
                                 {"installed", true}})
                               .dump());
  auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].request.argv, (std::vector<std::string>{TOOL, "serve"}));
  // The server is started detached, as it has to go on running by itself, and hidden, so that no
  // window appears.
  EXPECT_TRUE(started[0].detached);
  EXPECT_TRUE(started[0].request.hidden);
  // One wait of 1.5 seconds between the start and the second probe, with no further retries.
  EXPECT_EQ(clock.sleeps(), std::vector<double>{1.5});
  EXPECT_EQ(probes(), 2);
  EXPECT_EQ(logs, (std::vector<LogLine>{{AUTOSTART_TRYING_TEXT, "info"},
                                        {AUTOSTART_DONE_TEXT, "success"}}));
  // The overlay gets the final status alone; the offline state of the first probe is not shown in
  // between.
  EXPECT_EQ(overlay, std::vector<std::string>{std::string(OVERLAY_AI_READY) + " · llama3.2"});
}

TEST_F(ServerManagerTest, FailedAutoStartIsSilentAndOffersTheDownloadPage) {
  processes.add_executable("ollama", TOOL);
  ScriptedProcess broken;
  // The tool is found but launching it fails. The error must stay inside the manager: the caller
  // gets an ordinary offline status.
  broken.start_failure = ProcessErrorKind::CannotStart;
  processes.script(TOOL, broken);
  auto manager = make();
  Json status = manager->ai_check_status("oui");  // any true value
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["downloadUrl"], PAGE);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(serves().size(), 1u);
  // The second probe takes place even though the launch failed, and its result decides the status.
  EXPECT_EQ(probes(), 2);
  // The attempt is announced, but neither a success nor an error line follows it.
  EXPECT_EQ(logs, (std::vector<LogLine>{{AUTOSTART_TRYING_TEXT, "info"}}));
  EXPECT_EQ(overlay, std::vector<std::string>{OVERLAY_AI_OFFLINE});
}

TEST_F(ServerManagerTest, MissingToolIsReportedWhateverAutoStartSays) {
  // With no tool to launch, allowing the automatic start changes nothing: no attempt, no wait and
  // not even the line announcing one.
  for (bool autostart : {false, true}) {
    auto manager = make();
    Json status = manager->ai_check_status(autostart);
    EXPECT_EQ(status["installed"], false);
    EXPECT_EQ(status["downloadUrl"], PAGE);
    // No installer on this system: the steps to follow instead of a button that fails.
    EXPECT_EQ(status["autoInstall"], false);
    EXPECT_EQ(status["installSteps"],
              Json::array({manual_step_install_text(PAGE), MANUAL_STEP_START_TEXT,
                           MANUAL_STEP_RECHECK_TEXT}));
  }

  EXPECT_TRUE(processes.started().empty());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(logs.empty());
}

// ---- Finding the tool ----

TEST_F(ServerManagerTest, ToolIsLookedForOnThePathThenInTheFallbackPlaces) {
  const auto installed = dir / "home" / ".local" / "bin" / "ollama";
  test::write_text(installed, "#!/bin/sh\n");
  std::filesystem::create_directories(dir / "folder-named-ollama");
  // Three places in order: one that does not exist, one that is a folder, and the file. The folder
  // must be passed over although it exists, since it cannot be run.
  fallback_paths = {dir / "absent" / "ollama", dir / "folder-named-ollama", installed};
  {
    auto manager = make();
    EXPECT_EQ(manager->find_ollama_executable(), installed);
  }
  // The fallback file is still there, so this shows that the search path is asked first.
  processes.add_executable("ollama", TOOL);
  {
    auto manager = make();
    EXPECT_EQ(manager->find_ollama_executable(), std::filesystem::path(TOOL));
  }
  fallback_paths = {dir / "absent" / "ollama"};
  // The fixture's runner already knows the tool, so a new one is needed for a search path without
  // it.
  RecordingProcessRunner empty_path;
  auto manager = make(http, empty_path);
  EXPECT_EQ(manager->find_ollama_executable(), std::nullopt);
}

// ---- Fetching a model ----

TEST_F(ServerManagerTest, PullShowsEveryTrimmedLineThenTheOutcome) {
  processes.add_executable("ollama", TOOL);
  ScriptedProcess ok;
  // The pieces cover the ways output can be split: lines ended by CR LF or by CR alone, blank
  // lines that must vanish, and one word spread over two pieces. "success" has no line end at all,
  // so what remains must be sent when the process ends.
  ok.stdout_pieces = {"pulling manifest\r\n", "pulling 8eeb52dfb3bb...  42% \r", "\r\n   \n",
                      "succ", "ess"};
  processes.script(TOOL, ok);
  auto manager = make();
  // The call returns at once; the answer means that the fetch was accepted. Its outcome comes
  // later as aiPullDone, hence the wait before looking at the pushes.
  EXPECT_EQ(manager->ai_pull_model(), Json({{"ok", true}}));
  manager->wait_idle_for_tests();
  // The progress bar line loses its dots and becomes a text, with its percentage as a second
  // argument; plain lines keep a single argument.
  EXPECT_EQ(pushes_copy(), (std::vector<std::string>{
                               call("aiPullProgress", "pulling manifest"),
                               page_call("aiPullProgress", {"pulling 8eeb52dfb3bb : 42 %", 42}),
                               call("aiPullProgress", "success"), call("aiPullDone", true)}));
  auto started = processes.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].request.argv, (std::vector<std::string>{TOOL, "pull", "llama3.2"}));
  // Errors written to stderr thus reach the page through the same line handling as the progress.
  EXPECT_EQ(started[0].request.stderr_mode, ProcessOutput::MergeIntoStdout);
  // No time limit, since a large model on a slow connection may take very long.
  EXPECT_EQ(started[0].request.timeout_s, std::nullopt);
}

TEST_F(ServerManagerTest, PullFailures) {
  // The tool's own explanation is expected as a progress line before the text about the exit code,
  // so the player sees both.
  ScriptedProcess failed;
  failed.exit_code = 1;
  failed.stderr_text = "Error: pull model manifest: file does not exist\n";
  ScriptedProcess vanished;
  // The tool is found by the search but missing when launched, which has its own text, distinct
  // from the one for a tool never found.
  vanished.start_failure = ProcessErrorKind::NotFound;
  ScriptedProcess refused;
  refused.start_failure = ProcessErrorKind::CannotStart;
  struct Case {
    const char* what;
    // Nothing here means that the tool is not on the search path at all.
    std::optional<ScriptedProcess> tool;
    std::vector<std::string> pushes;
  };
  const Case cases[] = {
      {"exit code",
       failed,
       {call("aiPullProgress", "Error: pull model manifest: file does not exist"),
        call("aiPullProgress", pull_exit_code_text(1)), call("aiPullDone", false)}},
      {"tool gone at launch",
       vanished,
       {call("aiPullProgress", pull_tool_gone_text(PAGE)), call("aiPullDone", false)}},
      {"cannot start",
       refused,
       {call("aiPullProgress", install_error_text("Impossible de lancer « ollama »")),
        call("aiPullDone", false)}},
      {"no tool",
       std::nullopt,
       {call("aiPullProgress", pull_tool_missing_text(PAGE)), call("aiPullDone", false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new runner for each case, so that the tool registered for one does not make the "no tool"
    // case find it.
    RecordingProcessRunner runner;
    if (c.tool) {
      runner.add_executable("ollama", TOOL);
      runner.script(TOOL, *c.tool);
    }
    pushes.clear();
    auto manager = make(http, runner);
    manager->ai_pull_model();
    manager->wait_idle_for_tests();
    EXPECT_EQ(pushes_copy(), c.pushes);
  }
}

TEST_F(ServerManagerTest, SecondPullIsRefusedWhileOneRunsAndDestructionEndsIt) {
  processes.add_executable("ollama", TOOL);
  ScriptedProcess endless;
  // The process never ends by itself, which keeps the first fetch running for as long as the test
  // needs.
  endless.hang = ScriptedProcess::Hang::UntilKilled;
  processes.script(TOOL, endless);
  auto manager = make();
  EXPECT_EQ(manager->ai_pull_model(), Json({{"ok", true}}));
  // Waits until the process is really hanging; the second call then surely meets a running fetch.
  ASSERT_TRUE(processes.wait_for_hanging(1, 30.0));
  EXPECT_EQ(manager->ai_pull_model(), Json({{"ok", false}, {"error", PULL_ALREADY_RUNNING_TEXT}}));
  manager.reset();  // kills the fetch and joins its thread
  // Ending the manager is no outcome of the fetch: the page gets neither an error nor an
  // aiPullDone.
  EXPECT_TRUE(pushes_copy().empty());
  // The refused call launched nothing.
  EXPECT_EQ(processes.started().size(), 1u);
}

// ---- Removing a model ----

TEST_F(ServerManagerTest, RemovalOutcomes) {
  ScriptedProcess removed;
  removed.stdout_text = "deleted 'mistral:7b'\n";
  ScriptedProcess refused;
  refused.exit_code = 1;
  // Surrounded by blanks on purpose: the logged text must hold the message trimmed.
  refused.stderr_text = "  Error: model 'mistral:7b' not found \n";
  ScriptedProcess hangs;
  hangs.hang = ScriptedProcess::Hang::PastTimeout;
  struct Case {
    const char* what;
    std::optional<ScriptedProcess> tool;
    LogLine log;
    bool done;
  };
  const Case cases[] = {
      {"removed", removed, {model_uninstalled_text("mistral:7b"), "success"}, true},
      {"refused",
       refused,
       {uninstall_model_refused_text("mistral:7b", "Error: model 'mistral:7b' not found"), "error"},
       false},
      {"time-out",
       hangs,
       {uninstall_model_failed_text("mistral:7b", process_timed_out_text("ollama", "30")), "error"},
       false},
      {"no tool", std::nullopt, {uninstall_model_tool_missing_text("mistral:7b"), "error"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingProcessRunner runner;
    if (c.tool) {
      runner.add_executable("ollama", TOOL);
      runner.script(TOOL, *c.tool);
    }
    pushes.clear();
    logs.clear();
    auto manager = make(http, runner);
    // The identifier comes with blanks and a line end, and the command below must receive it
    // trimmed. The answer is the same in all four cases, even without the tool, because failures
    // are reported later.
    EXPECT_EQ(manager->ai_uninstall_model("  mistral:7b \n"), Json({{"ok", true}}));
    manager->wait_idle_for_tests();
    EXPECT_EQ(logs_copy(), std::vector<LogLine>{c.log});
    // The page hears the bare outcome, while the explanation goes to the log.
    EXPECT_EQ(pushes_copy(), std::vector<std::string>{call("aiUninstallDone", c.done)});
    if (c.tool) {
      auto started = runner.started();
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].request.argv, (std::vector<std::string>{TOOL, "rm", "mistral:7b"}));
      // Unlike a fetch, a removal is limited, to 30 seconds; the time-out text in the table quotes
      // the same number.
      EXPECT_EQ(started[0].request.timeout_s, 30.0);
      // Captured apart from stdout, so that a refusal can quote the error message alone.
      EXPECT_EQ(started[0].request.stderr_mode, ProcessOutput::Capture);
    }
  }
}

TEST_F(ServerManagerTest, RemovalWithoutAModelIsRefusedAtOnce) {
  processes.add_executable("ollama", TOOL);
  auto manager = make();
  // Empty, blank, null and a value that is not a string all count as no model. The refusal is in
  // the returned value itself, not in a later push.
  for (const Json& id : {Json(""), Json("  \t"), Json(nullptr), Json(42)}) {
    EXPECT_EQ(manager->ai_uninstall_model(id),
              Json({{"ok", false}, {"error", NO_MODEL_GIVEN_TEXT}}))
        << id;
  }
  // Makes sure that no background work is still pending which could launch or push something after
  // the checks.
  manager->wait_idle_for_tests();
  EXPECT_TRUE(processes.started().empty());
  EXPECT_TRUE(pushes_copy().empty());
}

// ---- Installing the server ----

TEST_F(ServerManagerTest, InstallationElsewhereThanWindowsPointsToTheDownloadPage) {
  auto manager = make(nullptr);
  // Accepted even though it cannot succeed here: the page learns the failure through the same
  // pushes as any other installation.
  EXPECT_EQ(manager->ai_install_ollama(), Json({{"ok", true}}));
  manager->wait_idle_for_tests();
  EXPECT_EQ(pushes_copy(), (std::vector<std::string>{
                               call("aiInstallOllamaProgress", auto_install_unavailable_text(PAGE)),
                               call("aiInstallOllamaDone", false)}));
  EXPECT_TRUE(processes.started().empty());
}

// The system's part of the installation, scripted.
class ScriptedInstaller final : public OllamaInstallerSteps {
 public:
  // One progress report in bytes. A total of nothing means that the server announced no length.
  struct Chunk {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> total;
  };
  std::vector<Chunk> chunks;
  std::optional<std::string> download_failure;
  std::optional<bool> trusted;  // nothing: the check itself fails
  // Called with the file the installer is downloaded into (its name is chosen at random).
  std::function<void(const std::filesystem::path&)> on_download;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> checked;

 protected:
  // Writes the file first, then runs the hook, reports the chunks and finally fails if asked to. A
  // failed download thus leaves a file behind, which lets the tests check that the manager removes
  // it. The stop event is ignored.
  void download_impl(const std::string& url, const std::filesystem::path& target,
                     const Progress& on_chunk, const Event&) override {
    urls.push_back(url);
    test::write_text(target, "MZ installer");
    // At this point the file exists and its name is known, so a test can script the process that
    // will be launched from it, or hold the download up.
    if (on_download) on_download(target);
    for (const auto& chunk : chunks) on_chunk(chunk.downloaded, chunk.total);
    if (download_failure) throw std::runtime_error(*download_failure);
  }
  bool signature_trusted_impl(const std::filesystem::path& file) override {
    // Recorded before the possible exception, so a check that failed counts as made.
    checked.push_back(file);
    if (!trusted) throw std::runtime_error("trust check unavailable");
    return *trusted;
  }
};

// Bytes in one "Mo" of the progress texts, so the chunks below can be written in those units.
constexpr std::uint64_t MB = 1048576;

TEST_F(ServerManagerTest, WithAnInstallerTheStatusOffersTheButtonNotTheSteps) {
  ScriptedInstaller installer;
  // The manager lives for this statement alone; the status is a value and outlives it.
  Json status = make(&installer)->ai_check_status(false);
  EXPECT_EQ(status["installed"], false);
  EXPECT_EQ(status["autoInstall"], true);
  EXPECT_FALSE(status.contains("installSteps"));
}

std::string install_progress(std::string_view text) {
  return call("aiInstallOllamaProgress", std::string(text));
}

TEST_F(ServerManagerTest, InstallerIsNeverStartedUnlessItsSignatureChecks) {
  // A refused signature and a check that throws must end the same way: the installer is not
  // launched and the same text is shown.
  for (std::optional<bool> trusted : {std::optional<bool>(false), std::optional<bool>()}) {
    SCOPED_TRACE(trusted ? "refused" : "check failed");
    ScriptedInstaller installer;
    installer.trusted = trusted;
    // Half a unit out of 4 is shown as "0 / 4", the half going to the even number. The third chunk
    // adds 10 bytes, which changes neither the percentage nor the text.
    installer.chunks = {{MB / 2, 4 * MB}, {MB, 4 * MB}, {MB + 10, 4 * MB}, {4 * MB, 4 * MB}};
    pushes.clear();
    auto manager = make(&installer);
    manager->ai_install_ollama();
    manager->wait_idle_for_tests();
    // The address of the file is the download page followed by the installer's name.
    EXPECT_EQ(installer.urls, std::vector<std::string>{"https://dl.test/download/OllamaSetup.exe"});
    ASSERT_EQ(installer.checked.size(), 1u);
    EXPECT_EQ(installer.checked[0].parent_path(), dir.path());
    EXPECT_EQ(installer.checked[0].extension(), ".exe");
    // Pushed when the percentage changes: 12, 25, (25 again: nothing), 100.
    EXPECT_EQ(
        pushes_copy(),
        (std::vector<std::string>{
            install_progress(INSTALLER_DOWNLOADING_TEXT),
            install_progress(installer_progress_text(0, 4)),
            install_progress(installer_progress_text(1, 4)),
            install_progress(installer_progress_text(4, 4)),
            install_progress(install_error_text(INSTALLER_SIGNATURE_REFUSED_TEXT)),
            install_progress(manual_install_hint_text(PAGE)), call("aiInstallOllamaDone", false)}));
    EXPECT_TRUE(processes.started().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the download was removed
  }
}

TEST_F(ServerManagerTest, FailedDownloadWithoutLengthEndsTheInstallation) {
  ScriptedInstaller installer;
  // The signature would pass, so the failed download alone ends the installation.
  installer.trusted = true;
  // 2.5 becomes 2 and 3.5 becomes 4. An absent total and a total of 0 are both treated as unknown,
  // passed to the text as -1.
  installer.chunks = {{MB * 5 / 2, std::nullopt}, {MB * 7 / 2, 0}};  // halves go to even
  installer.download_failure =
      "Téléchargement incomplet : 3670016 octet(s) reçu(s) sur 9 annoncé(s) par le serveur.";
  auto manager = make(&installer);
  manager->ai_install_ollama();
  manager->wait_idle_for_tests();
  EXPECT_EQ(pushes_copy(), (std::vector<std::string>{
                               install_progress(INSTALLER_DOWNLOADING_TEXT),
                               install_progress(installer_progress_text(2, -1)),
                               install_progress(installer_progress_text(4, -1)),
                               install_progress(install_error_text(*installer.download_failure)),
                               install_progress(manual_install_hint_text(PAGE)),
                               call("aiInstallOllamaDone", false)}));
  // An incomplete file is not worth a check: the signature is not even looked at.
  EXPECT_TRUE(installer.checked.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ServerManagerTest, TrustedInstallerIsLaunchedThenTheServerAwaitedAndTheModelFetched) {
  model.set("llama3.1:8b");
  ScriptedInstaller installer;
  installer.trusted = true;
  bool file_there_at_launch = false;
  // The launch can be scripted only from here, as the path of the downloaded file is not known
  // before.
  installer.on_download = [&](const std::filesystem::path& target) {
    ScriptedProcess setup;
    setup.on_start = [&](const ProcessRequest& request) {
      // Looks at the moment of the launch itself: the file must be removed after the installer has
      // ended, not before it starts.
      file_there_at_launch = std::filesystem::exists(request.argv.at(0));
    };
    processes.script(target.string(), setup);
  };
  // The tool appears once the installer has put it in place, at the second probe.
  std::atomic<int> probes_seen{0};
  ScriptedHttpReply down =
      ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée");
  // Runs on the manager's thread in the middle of a probe, hence the atomic counter.
  down.before = [&](const HttpRequest&) {
    if (++probes_seen == 2) processes.add_executable("ollama", TOOL);
  };
  // Three refusals, then an answer. The tool is absent at the first probe, found and started after
  // the second, still silent at the third, and the fourth succeeds.
  http.script(HttpMethod::Get, TAGS_URL, down, 3);
  http.script(HttpMethod::Get, TAGS_URL, ScriptedHttpReply::ok(tags({"llama3.1:8b"})));
  // Two scripts for the same tool, used in order: the start of the server comes first, the fetch
  // second.
  processes.script(TOOL, {});  // serve
  ScriptedProcess pull;
  pull.stdout_text = "success\n";
  processes.script(TOOL, pull);

  // Created after the objects that the hooks refer to, so it is destroyed, with its thread, before
  // them.
  auto manager = make(&installer);
  EXPECT_EQ(manager->ai_install_ollama(), Json({{"ok", true}}));
  manager->wait_idle_for_tests();

  // aiInstallOllamaDone is sent as soon as the installer is launched, before the wait for the
  // server. No chunk was scripted, so there are no progress figures. The fetch then reports
  // through its own functions, as if the page had asked for it.
  EXPECT_EQ(
      pushes_copy(),
      (std::vector<std::string>{
          install_progress(INSTALLER_DOWNLOADING_TEXT), install_progress(INSTALLER_STARTING_TEXT),
          call("aiInstallOllamaDone", true), install_progress(SERVER_WAIT_TEXT),
          install_progress(server_started_pulling_text("llama3.1:8b")),
          call("aiPullProgress", "success"), call("aiPullDone", true)}));
  auto started = processes.started();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].request.argv, std::vector<std::string>{installer.checked.at(0).string()});
  EXPECT_TRUE(started[0].detached);
  // Visible, unlike the server's start, because the player may have to follow its steps on screen.
  EXPECT_FALSE(started[0].request.hidden);
  EXPECT_EQ(started[0].request.working_dir, dir.path());
  EXPECT_TRUE(file_there_at_launch);
  EXPECT_EQ(started[1].request.argv, (std::vector<std::string>{TOOL, "serve"}));
  EXPECT_EQ(started[2].request.argv, (std::vector<std::string>{TOOL, "pull", "llama3.1:8b"}));
  EXPECT_EQ(probes(), 4);
  // Three waits of 3 seconds between four probes: the first probe is made at once and none is
  // followed by a wait after success.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{3.0, 3.0, 3.0}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the ended installer was removed
}

TEST_F(ServerManagerTest, InstallationWaitGivesUpAfterFiveMinutesWithOneStartAttempt) {
  ScriptedInstaller installer;
  installer.trusted = true;
  installer.on_download = [&](const std::filesystem::path& target) {
    processes.script(target.string(), {});
  };
  std::atomic<int> probes_seen{0};
  ScriptedHttpReply down =
      ScriptedHttpReply::fail(HttpErrorKind::ConnectionRefused, "Connexion refusée");
  down.before = [&](const HttpRequest&) {
    // From the third probe on the tool can be found, which leaves 97 more probes during which a
    // second start would be possible.
    if (++probes_seen == 3) processes.add_executable("ollama", TOOL);
  };
  // The count of 0 keeps this reply in place for all the probes; the same goes for the tool's
  // script below, so a repeated start would be recorded too.
  http.script(HttpMethod::Get, TAGS_URL, down, 0);
  processes.script(TOOL, {}, 0);

  auto manager = make(&installer);
  manager->ai_install_ollama();
  manager->wait_idle_for_tests();

  EXPECT_EQ(probes(), 100);  // every 3 s for 300 s
  // One attempt during the whole wait, however long the server stays silent.
  EXPECT_EQ(serves().size(), 1u);
  EXPECT_EQ(serves().at(0).request.argv, (std::vector<std::string>{TOOL, "serve"}));
  auto sent = pushes_copy();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], install_progress(SERVER_WAIT_TEXT));
  EXPECT_EQ(sent.back(), install_progress(SERVER_STILL_SILENT_TEXT));
  // The installation itself counts as done, once, although the server never answered: the silence
  // is reported by the last progress text.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), call("aiInstallOllamaDone", true)), 1);
  EXPECT_EQ(processes.started().size(), 2u);  // the installer and one start; no fetch
}

TEST_F(ServerManagerTest, SecondInstallationIsRefusedWhileOneRuns) {
  ScriptedInstaller installer;
  Event release;
  Event downloading;
  // Holds the download open until the test lets it go, so the second request arrives while the
  // first is certainly at work.
  installer.on_download = [&](const std::filesystem::path&) {
    downloading.set();
    release.wait();
  };
  auto manager = make(&installer);
  EXPECT_EQ(manager->ai_install_ollama(), Json({{"ok", true}}));
  // Without this wait the first installation might not have reached its download yet.
  ASSERT_TRUE(downloading.wait_for_s(30.0));
  EXPECT_EQ(manager->ai_install_ollama(),
            Json({{"ok", false}, {"error", INSTALL_ALREADY_RUNNING_TEXT}}));
  release.set();
  manager->wait_idle_for_tests();
  // Read once the first installation has ended: the refused request downloaded nothing.
  EXPECT_EQ(installer.urls.size(), 1u);
  EXPECT_EQ(manager->ai_install_ollama(), Json({{"ok", true}}));  // free again once it ended
}

// ---- Over the real backends, against the stand-ins of tools/ ----

// tools/fake_ollama.py running as a child for the length of a test.
class FakeServer {
 public:
  // Starts the script and waits until it has printed its port. If that fails, the port stays 0,
  // which the test has to check before using the address.
  FakeServer(ProcessRunner& runner, const std::string& python) {
    ProcessRequest request;
    request.argv = {
        python, (std::filesystem::path(QUORIX_SOURCE_DIR) / "tools" / "fake_ollama.py").string(),
        "--models", "llama3.2:latest,mistral:7b"};
    request.stdout_mode = ProcessOutput::Capture;
    // Called while the process runs, possibly with part of a line, so the bytes are collected and
    // the wait below looks for a whole line.
    request.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mutex_);
      output_.append(bytes);
      cv_.notify_all();
    };
    child_ = runner.start(request);
    // Waits for the child's end, so that the constructor wakes up at once if the script dies
    // before printing anything, instead of using up its 20 seconds.
    waiter_ = std::thread([this] {
      // An exception leaving a thread's function would end the whole test program, so it is
      // dropped; the end is recorded either way.
      try {
        child_->wait();
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      cv_.notify_all();
    });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20),
                 [&] { return ended_ || output_.find('\n') != std::string::npos; });
    // The number follows the five characters of "PORT ", and the conversion stops at the line end.
    if (output_.starts_with("PORT ")) port_ = std::stoi(output_.substr(5));
  }
  // The order matters: the waiting thread returns once the child has ended, so joining it before
  // the kill would block.
  ~FakeServer() {
    child_->kill();
    waiter_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::thread waiter_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string output_;
  bool ended_ = false;
  int port_ = 0;
};

// Keeps the fixture's callbacks and fake clock but adds real HTTP and process backends, with
// scripts standing in for the server and its tool.
class ServerManagerEndToEnd : public ServerManagerTest {
 protected:
  void SetUp() override {
    auto found = posix.which("python3");
    // A machine without Python skips these tests instead of failing them.
    if (!found) GTEST_SKIP() << "python3 is needed for the stand-ins";
    python = found->string();
    // The tool stand-in in a fallback place: the test's search path does not hold it.
    tool = dir / "bin" / "ollama";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(
        std::filesystem::path(QUORIX_SOURCE_DIR) / "tools" / "fake_ollama_tool.py", tool);
    // A copied script can be launched directly only if it has the right to be executed.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // The first place does not exist, so the search has to move on to the second.
    fallback_paths = {dir / "nowhere" / "ollama", tool};
  }
  test::NativeHttpClient curl;
  test::NativeProcessRunner posix;
  std::string python;
  std::filesystem::path tool;
};

TEST_F(ServerManagerEndToEnd, StatusPullAndRemovalWithTheStandIns) {
  if (posix.which("ollama")) GTEST_SKIP() << "a real ollama is on the search path";
  FakeServer server(posix, python);
  // Stops here if the script did not start; the address would otherwise hold port 0.
  ASSERT_NE(server.port(), 0);
  auto manager = make(curl, posix, nullptr, server.url());
  EXPECT_EQ(manager->find_ollama_executable(), tool);
  Json status = manager->ai_check_status(false);
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["modelReady"], true);
  EXPECT_EQ(status["installedModels"], Json({"llama3.2:latest", "mistral:7b"}));

  manager->ai_pull_model();
  manager->wait_idle_for_tests();
  // The tool's redraws become one line per news, the bars a text with their percentage.
  EXPECT_EQ(pushes_copy(),
            (std::vector<std::string>{
                call("aiPullProgress", "pulling manifest"),
                page_call("aiPullProgress", {"pulling dde5aa3fc5ff : 10 % (205 MB/2.0 GB)", 10}),
                page_call("aiPullProgress", {"pulling dde5aa3fc5ff : 100 % (2.0 GB)", 100}),
                call("aiPullProgress", "verifying sha256 digest"),
                call("aiPullProgress", "writing manifest"), call("aiPullProgress", "success"),
                call("aiPullDone", true)}));
  // A push holds its arguments as JSON text, where an escape character would appear in this
  // written form. None of the terminal's control sequences may reach the page.
  for (const std::string& push : pushes_copy()) EXPECT_EQ(push.find("\\u001b"), std::string::npos);
  manager->ai_uninstall_model("mistral:7b");
  // Asked for without waiting for the first removal: unlike fetches, removals may overlap.
  manager->ai_uninstall_model("absent");
  manager->wait_idle_for_tests();
  auto lines = logs_copy();
  // The two removals can end in either order, so the lines are sorted by kind, descending, which
  // puts "success" before "error".
  std::sort(lines.begin(), lines.end(),
            [](const LogLine& a, const LogLine& b) { return a.kind > b.kind; });
  EXPECT_EQ(
      lines,
      (std::vector<LogLine>{
          {model_uninstalled_text("mistral:7b"), "success"},
          {uninstall_model_refused_text("absent", "Error: model 'absent' not found"), "error"}}));
}

TEST_F(ServerManagerEndToEnd, AutoStartAgainstAStoppedServer) {
  if (posix.which("ollama")) GTEST_SKIP() << "a real ollama is on the search path";
  // Nothing listens: the stand-in tool's serve only records that it was started.
  auto manager = make(curl, posix, nullptr,
                      "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
  // The start is real but the wait goes through the fake clock, so the second probe follows
  // without any real delay.
  Json status = manager->ai_check_status(true);
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["downloadUrl"], PAGE);
  const auto report = dir / "bin" / "serve.json";
  // The started process is detached and may write its report, next to the tool's copy, after the
  // status has returned. Checking for the file just once could come too early.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(report); }));
  EXPECT_EQ(Json::parse(test::read_text(report))["args"], Json({"serve"}));
  EXPECT_EQ(overlay, std::vector<std::string>{OVERLAY_AI_OFFLINE});
}

}  // namespace
}  // namespace quorix::assistant
