// The server's installer steps as the controller is given them on Windows: the file downloaded
// by the program's download routine reaches the trust check whole, and only a file the check
// accepts is started.
#include "app/ollama_installer.h"

#include <algorithm>
#include "platform/test/recording_http.h"

#include "platform/test/recording_process.h"
#include "support/path_text.h"
#include "tests/app/api_fixture.h"
#include "tests/common/eventually.h"

namespace quorix::test {
namespace {
// Its own names: test files are built together in one unit.
namespace installer_steps_cases {

const std::string INSTALLER_URL = "https://dl.test/download/OllamaSetup.exe";
const std::string INSTALLER_BYTES = "MZ\x90\x00 installeur";

class OllamaInstallerTest : public ApiFixture {
 protected:
  void install(bool trusted) {
    http.script(HttpMethod::Get, INSTALLER_URL, ScriptedHttpReply::ok(INSTALLER_BYTES));
    DownloadingOllamaInstaller installer(http, clock, [&](const std::filesystem::path& file) {
      checked_bytes = read_text(file);
      checked_file = file;
      if (trusted) processes.script(path_to_utf8(file), {});
      return trusted;
    });
    api.reset();
    ApiServices s;
    s.base_dir = dir.path();
    s.clock = &clock;
    s.diagnostics = &diagnostics;
    s.start_speech_worker = false;
    s.start_daily_backup = false;
    s.http = &http;
    s.processes = &processes;
    s.ollama.download_host = "https://dl.test";
    s.ollama.ready_timeout_s = 6.0;
    s.ollama_installer = &installer;
    api = std::make_unique<Api>(std::move(s));
    api->set_window(&window);
    api->assistant().ai_install_ollama();
    // Its end, or the start of the wait for the server once the installer was started.
    const std::string last_words =
        trusted ? "aiInstallOllamaDone(true)" : "aiInstallOllamaDone(false)";
    EXPECT_TRUE(eventually([&] {
      for (const auto& script : window.scripts())
        if (script.find(last_words) != std::string::npos) return true;
      return false;
    }));
    // The controller's threads end before the installer they use goes.
    api.reset();
  }

  RecordingHttpClient http;
  RecordingProcessRunner processes;
  std::string checked_bytes;
  std::filesystem::path checked_file;
};

TEST_F(OllamaInstallerTest, ARefusedSignatureStartsNothingAndSaysWhy) {
  install(false);
  EXPECT_EQ(checked_bytes, INSTALLER_BYTES);
  EXPECT_TRUE(processes.started().empty());
  EXPECT_FALSE(std::filesystem::exists(checked_file)) << "the refused file is deleted";
  const auto progress = window.calls_of("aiInstallOllamaProgress");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const std::string& script) {
    return script.find("Erreur : la signature de l'installeur") != std::string::npos;
  })) << progress.back();
  EXPECT_EQ(window.calls_of("aiInstallOllamaDone"),
            std::vector<std::string>{"aiInstallOllamaDone(false)"});
}

TEST_F(OllamaInstallerTest, AnAcceptedFileIsStartedFromTheProgramsFolder) {
  install(true);
  EXPECT_EQ(checked_bytes, INSTALLER_BYTES);
  const auto started = processes.started();
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(started[0].detached);
  EXPECT_EQ(started[0].request.argv.at(0), path_to_utf8(checked_file));
  EXPECT_EQ(started[0].request.working_dir, dir.path());
}

}  // namespace installer_steps_cases
}  // namespace
}  // namespace quorix::test
