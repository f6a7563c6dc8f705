#pragma once
// Audio and listening settings: the file audio_config.json, the rules of their setters, the
// device list shown to the page and the choice of the microphone by its name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_capture.h"
#include "support/file_sync.h"
#include "support/json.h"

namespace quorix::settings {

inline constexpr const char* AUDIO_CONFIG_FILE = "audio_config.json";
inline constexpr double DEFAULT_MIC_GAIN = 1.0;
inline constexpr std::int64_t DEFAULT_MIC_GATE = 0;
inline constexpr const char* DEFAULT_LISTEN_MODE = "always";
inline constexpr const char* DEFAULT_KB_LAYOUT = "azerty_fr";
inline const std::vector<std::string> LISTEN_MODES = {"always", "toggle_key", "push_to_talk"};
inline const std::vector<std::string> KB_LAYOUTS = {"qwerty", "azerty_fr", "azerty_be"};
// How soon an utterance is taken as ended (voice/reactivity.h).
inline const std::vector<std::string> REACTIVITIES = {"standard", "fast", "very_fast"};
inline constexpr const char* DEFAULT_REACTIVITY = "fast";

using LogFn = std::function<void(std::string_view msg, std::string_view kind)>;

struct AudioConfig {
  std::optional<std::string> input_device;  // the microphone's name; nothing: system default
  double mic_gain = DEFAULT_MIC_GAIN;
  std::int64_t mic_gate = DEFAULT_MIC_GATE;
  std::string listen_mode = DEFAULT_LISTEN_MODE;
  std::optional<std::string> listen_hotkey;
  std::string kb_layout = DEFAULT_KB_LAYOUT;
  std::optional<std::string> profile_cycle_hotkey;
  std::string reactivity = DEFAULT_REACTIVITY;

  bool operator==(const AudioConfig&) const = default;
};

// The settings of the file, defaults filled in and every value validated. A missing,
// unreadable or damaged file gives the defaults; a hotkey that is neither text nor empty ends
// the reading there (the later keys keep their defaults).
AudioConfig load_audio_config(const std::filesystem::path& file);

// The eight keys in the file's order.
Json audio_config_json(const AudioConfig& config);

// Writes the mapping as the file's format. Throws FileError.
void save_audio_config(const std::filesystem::path& file, const Json& config,
                       FileSync* sync = nullptr);

// save_audio_config of the eight keys.
void persist_audio_config(const std::filesystem::path& file, const AudioConfig& config,
                          FileSync* sync = nullptr);

// ---- The setters' rules: each gives the value to store, or nothing when the value is refused
// (the setter then changes nothing and answers the value in force).

// Trimmed; empty or null selects the system default (the outer nothing is never given).
std::optional<std::string> input_device_choice(const Json& device_name);
// "Micro sélectionné : {name}" or "Micro : retour au périphérique par défaut du système."
std::string input_device_log_line(const std::optional<std::string>& name);
// A real, clamped to 0.1 to 3.0.
std::optional<double> mic_gain_choice(const Json& value);
// A real truncated toward zero, clamped to 0 to 4000.
std::optional<std::int64_t> mic_gate_choice(const Json& value);
// One of LISTEN_MODES once trimmed.
std::optional<std::string> listen_mode_choice(const Json& mode);
// Trimmed; lower-cased unless it begins with "joy:"; empty or null gives no hotkey.
std::optional<std::string> listen_hotkey_choice(const Json& key);
// Trimmed and lower-cased; empty or null gives no hotkey.
std::optional<std::string> profile_cycle_hotkey_choice(const Json& key);
// One of KB_LAYOUTS once trimmed.
std::optional<std::string> kb_layout_choice(const Json& layout);
// One of REACTIVITIES once trimmed.
std::optional<std::string> reactivity_choice(const Json& reactivity);

// ---- Devices

// The index of the first input device whose name equals `name` exactly; nothing for the system
// default, also when no device matches or the enumeration fails (then with the warning line).
// A null capture is a missing audio library.
std::optional<int> resolve_input_device(AudioCapture* capture,
                                        const std::optional<std::string>& name, const LogFn& log);

// The payload of get_audio_devices: `devices` (index, name, isSystemDefault), `selected`,
// `gain`, `gate`, `gateMax`.
Json audio_devices_payload(AudioCapture* capture, const std::optional<std::string>& selected,
                           double gain, std::int64_t gate, const LogFn& log);

}  // namespace quorix::settings
