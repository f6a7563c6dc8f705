/*
 * Runs the start-up dependency check against component lists whose tests, installers, versions and
 * causes are replaced by lambdas, so outcomes can be chosen without installing anything. CheckRun
 * performs the whole check in its constructor and keeps what it produced: status history, callback
 * lines, requested waits, error text and failed components. The tests then compare these by
 * position, relying on a fixed order: one opening line, one line for each of nine components, then
 * the results from index 10. The last tests cover the install command, version parsing and the
 * status object shared between threads.
 */
#include "app/dependency_check.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <thread>

#include "app/startup_texts.h"

namespace quorix::test {
namespace {

using Entries = std::vector<StatusEntry>;

// Runs the check with recorded waits and callback lines.
struct CheckRun {
  StartupStatus status;
  Entries callback_lines;
  // Waits are noted instead of slept, so the tests take no real time and can check the durations.
  std::vector<double> waits;
  std::ostringstream err;
  // Components whose installation failed, including for want of an installer; unavailable ones
  // stay out of it.
  std::vector<ComponentInfo> failed;
  bool result = false;

  explicit CheckRun(const std::vector<RuntimeComponent>& components) {
    result = ensure_dependencies(
        status,
        [this](const std::string& text, const std::string& kind) {
          callback_lines.push_back({text, kind});
        },
        components, [this](double s) { waits.push_back(s); }, err, &failed);
  }
  double waited() const { return std::accumulate(waits.begin(), waits.end(), 0.0); }
};

// These ten lines start the history: the opening line at index 0, then component i at index i + 1,
// in the order of runtime_components().
Entries checking_lines() {
  Entries lines{{CHECK_STARTED_TEXT, "info"}};
  for (const char* label :
       {"Vosk (reconnaissance vocale)", "PortAudio (audio)", "uinput/XTest (simulation clavier)",
        "WebKitGTK (interface)", "Xlib (touches globales)", "XInput 2 (détection clic global)",
        "SDL2 (support manette/joystick)", "AppIndicator (icône barre des tâches)",
        "Cairo (image de l'icône barre des tâches)"})
    lines.push_back({check_component_text(label), "info"});
  return lines;
}

TEST(DependencyCheck, EverythingPresent) {
  auto components = runtime_components();
  components[3].installed_version = [] { return std::optional<std::string>("2.44.1"); };
  components[3].version_bound = {3, 0};
  components[0].test = [] { return true; };
  CheckRun run(components);
  EXPECT_TRUE(run.result);
  Entries expected = checking_lines();
  expected.push_back({ALL_PRESENT_TEXT, "success"});
  EXPECT_EQ(run.status.history(), expected);
  EXPECT_EQ(run.callback_lines, expected);
  EXPECT_EQ(run.status.text(), ALL_PRESENT_TEXT);
  // The opening wait of 0.3 s and nine checks of 0.15 s make 1.65 s, which leaves 0.3 s for the
  // ending.
  EXPECT_NEAR(run.waited(), 1.95, 1e-9);
  EXPECT_EQ(run.err.str(), "");
}

TEST(DependencyCheck, MissingComponentInstalled) {
  auto components = runtime_components();
  bool installed = false;
  components[1].test = [&] { return installed; };
  components[1].install = [&](std::string*) { return installed = true; };
  // A test that throws counts as a missing component. This one would go on throwing after the
  // install, so the success below rests on the installer's own result.
  components[5].test = [] {
    throw std::runtime_error("cannot load");
    // Never reached: it gives the lambda the bool return type that the test field needs.
    return true;
  };
  components[5].install = [](std::string*) { return true; };
  CheckRun run(components);
  EXPECT_TRUE(run.result);
  auto history = run.status.history();
  Entries tail(history.begin() + 10, history.end());
  EXPECT_EQ(tail, (Entries{{missing_count_text(2), "info"},
                           {installing_text("PortAudio (audio)"), "info"},
                           {installed_text("PortAudio (audio)"), "success"},
                           {installing_text("XInput 2 (détection clic global)"), "info"},
                           {installed_text("XInput 2 (détection clic global)"), "success"},
                           {ALL_INSTALLED_TEXT, "success"}}));
  EXPECT_NEAR(run.waited(), 0.3 + 9 * 0.15 + 0.5 + 0.4, 1e-9);
  EXPECT_TRUE(run.failed.empty());
}

TEST(DependencyCheck, FailedInstallation) {
  auto components = runtime_components();
  // Three ways to fail: an installer that returns false with a message, one that throws, and none
  // at all. One failure does not keep the others from being tried.
  components[0].test = [] { return false; };
  components[0].install = [](std::string* error) {
    *error = "modèle introuvable";
    return false;
  };
  components[6].test = [] { return false; };
  components[6].install = [](std::string*) -> bool { throw std::runtime_error("réseau coupé"); };
  components[8].test = [] { return false; };  // no installer at all
  CheckRun run(components);
  EXPECT_FALSE(run.result);
  auto history = run.status.history();
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[10], (StatusEntry{missing_count_text(3), "info"}));
  EXPECT_EQ(history[12],
            (StatusEntry{install_failed_text("Vosk (reconnaissance vocale)"), "error"}));
  EXPECT_EQ(history.back(),
            (StatusEntry{installs_failed_text("Vosk (reconnaissance vocale), SDL2 (support "
                                              "manette/joystick), Cairo (image de l'icône barre "
                                              "des tâches)"),
                         "error"}));
  // The error stream gets the short name and the cause of each failure, while the status lines
  // carry the full label without the cause.
  EXPECT_EQ(run.err.str(), install_failed_detail_text("Vosk", "modèle introuvable") + "\n" +
                               install_failed_detail_text("SDL2", "réseau coupé") + "\n" +
                               install_failed_detail_text("Cairo", NO_INSTALLER_TEXT) + "\n");
  EXPECT_DOUBLE_EQ(run.waits.back(), 2.5);
  ASSERT_EQ(run.failed.size(), 3u);
  EXPECT_EQ(manual_install_command(run.failed), "scripts/install-deps.sh")
      << "the speech library comes from the install script";
}

// A facility that this session cannot offer (no X display) is said with its reason and not
// "installed": the others go on, and only a required one fails the check.
TEST(DependencyCheck, UnavailableComponentsAreSaidWithTheirCauseNotInstalled) {
  const std::string cause = "aucun écran X (DISPLAY) : cette session n'a ni serveur X ni XWayland";
  auto components = runtime_components();
  bool install_tried = false;
  for (int i : {4, 5}) {
    components[i].test = [] { return false; };
    components[i].cause = [cause] { return cause; };
    // Has an installer on purpose: a component with a cause must not reach it.
    components[i].install = [&](std::string*) { return install_tried = true; };
  }
  CheckRun run(components);
  EXPECT_TRUE(run.result);
  EXPECT_FALSE(install_tried);
  EXPECT_TRUE(run.failed.empty());
  auto history = run.status.history();
  Entries tail(history.begin() + 10, history.end());
  EXPECT_EQ(
      tail,
      (Entries{{component_unavailable_text("Xlib (touches globales)", cause), "error"},
               {component_unavailable_text("XInput 2 (détection clic global)", cause), "error"},
               {some_unavailable_text(2), "info"}}));
  for (const StatusEntry& entry : history) EXPECT_EQ(entry.text.find("apt-get"), std::string::npos);

  // A missing package beside it is still installed; a required facility that cannot be had
  // fails the check.
  components[1].test = [] { return false; };
  // Components 4 and 5 are still unavailable here, since the same list is changed further.
  components[1].install = [](std::string*) { return true; };
  EXPECT_TRUE(CheckRun(components).result);
  components[0].test = [] { return false; };
  components[0].cause = [] { return std::string("bibliothèque illisible"); };
  CheckRun required(components);
  EXPECT_FALSE(required.result);
  // The check can fail with an empty list: an unavailable component is no failed installation.
  EXPECT_TRUE(required.failed.empty());
}

TEST(DependencyCheck, WebViewVersionTest) {
  const struct {
    std::optional<std::string> installed;
    bool present;
    std::string install_label;
  } cases[] = {
      {"2.44.1", true, ""},
      {"3.0", false, installing_text(incompatible_version_label("WebKitGTK (interface)", "3.0"))},
      {"2.50.0", false,
       installing_text(incompatible_version_label("WebKitGTK (interface)", "2.50.0"))},
      {std::nullopt, false, installing_text("WebKitGTK (interface)")},
      {"inconnue", false, installing_text("WebKitGTK (interface)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed.value_or("(none)"));
    auto components = runtime_components();
    components[3].installed_version = [&] { return c.installed; };
    // An exclusive upper bound: 2.44 passes, 2.50 itself and 3.0 do not. A version that is absent
    // or cannot be parsed counts as missing and keeps the plain label.
    components[3].version_bound = {2, 50};
    components[3].install = [](std::string*) { return true; };
    CheckRun run(components);
    EXPECT_TRUE(run.result);
    auto history = run.status.history();
    // Checking lines keep the plain label.
    EXPECT_EQ(history[4].text, check_component_text("WebKitGTK (interface)"));
    if (c.present) {
      // Ten checking lines and the final success line; otherwise index 10 is the count of missing
      // components and 11 the installation.
      EXPECT_EQ(history.size(), 11u);
    } else {
      ASSERT_GE(history.size(), 13u);
      EXPECT_EQ(history[11].text, c.install_label);
    }
  }
}

TEST(DependencyCheck, ManualInstallCommand) {
  // Packages are joined into one apt command in list order; with none, the script is named
  // instead.
  EXPECT_EQ(manual_install_command({REQUIRED_PACKAGES[1], REQUIRED_PACKAGES[6]}),
            "sudo apt-get install libportaudio2 libsdl2-2.0-0");
  EXPECT_EQ(manual_install_command({}), "scripts/install-deps.sh");
}

TEST(DependencyCheck, ParseMajorMinor) {
  EXPECT_EQ(parse_major_minor("2.44.1"), (std::pair{2, 44}));
  EXPECT_EQ(parse_major_minor("10.0"), (std::pair{10, 0}));
  // Both numbers need digits and a point between them, with nothing before the first; what follows
  // the second is ignored, as in 2.44.1.
  for (const char* bad : {"", "2", "2.", ".4", "v2.4", "-1.2", "a.b"})
    EXPECT_EQ(parse_major_minor(bad), std::nullopt) << bad;
}

TEST(StartupStatus, ReadersSeeWholeValues) {
  StartupStatus status;
  EXPECT_EQ(status.text(), "Démarrage...");
  EXPECT_TRUE(status.history().empty());
  std::thread writer([&] {
    // The line number makes the order visible: whatever moment the reader picks, its history must
    // be the lines from 0 on without gaps.
    for (int i = 0; i < 2000; ++i) status.report("ligne " + std::to_string(i), "info");
  });
  for (int i = 0; i < 200; ++i) {
    auto text = status.text();
    EXPECT_TRUE(text == "Démarrage..." || text.rfind("ligne ", 0) == 0) << text;
    auto history = status.history();
    for (std::size_t j = 0; j < history.size(); ++j)
      ASSERT_EQ(history[j].text, "ligne " + std::to_string(j));
  }
  writer.join();
  EXPECT_EQ(status.text(), "ligne 1999");
}

}  // namespace
}  // namespace quorix::test
