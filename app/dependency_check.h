#pragma once
// The check of the runtime components at start-up, with its paced progress messages, and the
// installation of the missing ones.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorix {

// One line of the start-up progress.
struct StatusEntry {
  std::string text;
  std::string kind;  // "info", "success", "error"
  friend bool operator==(const StatusEntry&, const StatusEntry&) = default;
};

// The current status line and every line set so far. Written by the checking thread, read by
// the splash window (every 100 ms) and by start-up; each read sees whole values.
class StartupStatus {
 public:
  void report(std::string text, std::string kind = "info");
  std::string text() const;
  std::vector<StatusEntry> history() const;

 private:
  mutable std::mutex mutex_;
  std::string text_ = "Démarrage...";
  std::vector<StatusEntry> history_;
};

enum class ComponentRole {
  SpeechRecognition,
  AudioInput,
  SyntheticInput,
  WebView,
  KeyboardHooks,
  MouseHook,
  Joystick,
  TrayIcon,
  TrayImage,
};

// What this build loads for each role, in the order of the check.
struct ComponentInfo {
  ComponentRole role;
  std::string_view name;
  std::string_view description;  // French, shown in the label
  bool required;                 // false: its absence disables only its own feature
  // The Debian package that provides it; empty when the project's install script provides it.
  std::string_view debian_package;
};

inline constexpr std::array<ComponentInfo, 9> REQUIRED_PACKAGES{{
    {ComponentRole::SpeechRecognition, "Vosk", "reconnaissance vocale", true, ""},
    {ComponentRole::AudioInput, "PortAudio", "audio", true, "libportaudio2"},
    {ComponentRole::SyntheticInput, "uinput/XTest", "simulation clavier", false, "libxtst6"},
    {ComponentRole::WebView, "WebKitGTK", "interface", true, "libwebkit2gtk-4.1-0"},
    {ComponentRole::KeyboardHooks, "Xlib", "touches globales", false, "libx11-6"},
    {ComponentRole::MouseHook, "XInput 2", "détection clic global", false, "libxi6"},
    {ComponentRole::Joystick, "SDL2", "support manette/joystick", false, "libsdl2-2.0-0"},
    {ComponentRole::TrayIcon, "AppIndicator", "icône barre des tâches", false,
     "libayatana-appindicator3-1"},
    {ComponentRole::TrayImage, "Cairo", "image de l'icône barre des tâches", false, "libcairo2"},
}};

// A component as the check sees it. An empty `test` is a component linked into the program:
// always present. An empty `install` cannot install anything.
struct RuntimeComponent {
  ComponentInfo info;
  std::function<bool()> test;
  std::function<bool(std::string* error)> install;
  // Versioned components (the web-view host): the installed version text, nothing when it is
  // not installed or cannot be read. The version's (major, minor) must be below `version_bound`.
  std::function<std::optional<std::string>()> installed_version;
  std::pair<int, int> version_bound{0, 0};
  // Why the test failed when no installation can help (no X display in this session, say): the
  // check then says so instead of installing. Empty, or an empty answer: a missing package.
  std::function<std::string()> cause;

  // "{name} ({description})".
  std::string label() const;
};

// The table above with no test (all present) and no installer; start-up fills in the functions.
std::vector<RuntimeComponent> runtime_components();

// (major, minor) of "2.44.1", "2.44"; nothing when the text does not start so.
std::optional<std::pair<int, int>> parse_major_minor(std::string_view version);

// The command quoted to the player when components could not be installed: the apt-get line of
// their packages, or the project's install script when one of them comes from it (or none is
// named).
std::string manual_install_command(const std::vector<ComponentInfo>& missing);

using StatusCallback = std::function<void(const std::string& text, const std::string& kind)>;
using SleepFn = std::function<void(double seconds)>;

// Reports each step into `status` (and `on_status` when given), tests every component in table
// order, says which ones this session cannot offer and why ("Indisponible : ..."), installs the
// other missing ones; true when every component that can be installed is present at the end
// and no required one is unavailable. Failed installations are also written to `err`.
// `sleep_fn` paces the messages. `failed`, when given, receives the components whose
// installation failed (for manual_install_command).
bool ensure_dependencies(StartupStatus& status, const StatusCallback& on_status,
                         const std::vector<RuntimeComponent>& components, const SleepFn& sleep_fn,
                         std::ostream& err, std::vector<ComponentInfo>* failed = nullptr);

}  // namespace quorix
