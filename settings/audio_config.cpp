/*
 * Turns loosely typed JSON, read from the settings file or handed over as a page argument, into
 * checked audio settings, and writes them back as JSON. Loading starts from a default AudioConfig
 * and replaces one field at a time, so a bad value costs only its own field, with one exception at
 * the listen hotkey. The choice functions check one value and store nothing; keeping the result is
 * up to their caller. The device functions query the capture on each call and catch its standard
 * exceptions, so that a failed enumeration still gives a usable answer. Nothing is remembered
 * between calls.
 */
#include "settings/audio_config.h"

#include <cmath>
#include <exception>

#include "settings/settings_texts.h"
#include "support/json_file.h"
#include "support/text.h"
#include "support/value_conv.h"
#include "voice/mic_signal.h"

namespace quorix::settings {

namespace {

// Compared before any lower-casing, so the case counts: with the joystick case kept, "joy:A" stays
// as it is while "Joy:A" becomes "joy:a".
constexpr std::string_view JOY_PREFIX = "joy:";

bool is_one_of(const std::string& text, const std::vector<std::string>& choices) {
  for (const auto& choice : choices) {
    if (choice == text) return true;
  }
  return false;
}

// The text a page argument stands for: itself for a text, its JSON form for anything else.
std::string text_or_json(const Json& value) {
  return value.is_string() ? value.get<std::string>() : dump_json(value);
}

// Trimming comes first so that leading blanks can neither hide the joystick prefix nor make a
// blank text pass for a hotkey: " Ctrl+F " gives "ctrl+f", "  " gives nothing.
std::optional<std::string> hotkey_from_text(std::string_view text, bool keep_joystick_case) {
  std::string hotkey = trim(text);
  if (hotkey.empty()) return std::nullopt;
  if (!(keep_joystick_case && hotkey.starts_with(JOY_PREFIX))) hotkey = to_lower(hotkey);
  return hotkey;
}

// The truth test must precede the conversion to text: a null would otherwise turn into its JSON
// form and be stored as a hotkey.
std::optional<std::string> hotkey_argument(const Json& key, bool keep_joystick_case) {
  if (!truth_value(key)) return std::nullopt;
  return hotkey_from_text(text_or_json(key), keep_joystick_case);
}

void log_line(const LogFn& log, std::string_view msg, std::string_view kind) {
  // Calling an empty std::function throws std::bad_function_call, so a caller without a log is let
  // through here.
  if (log) log(msg, kind);
}

}  // namespace

AudioConfig load_audio_config(const std::filesystem::path& file) {
  AudioConfig config;
  const std::optional<Json> data = try_read_json_file(file);
  if (!data || !data->is_object()) return config;
  const Json& d = *data;

  if (auto it = d.find("input_device"); it != d.end()) {
    if (it->is_string()) {
      config.input_device = it->get<std::string>();
    } else {
      config.input_device = std::nullopt;  // a name that is not text names no device
    }
  }
  if (auto it = d.find("mic_gain"); it != d.end()) {
    // NaN is turned away before the clamp because it compares false with both bounds; the default
    // gain then stays. A number out of range is pulled in, not dropped: 5 gives 3.0.
    if (auto gain = real_form(*it); gain && !std::isnan(*gain)) {
      config.mic_gain = clamp_real(*gain, voice::MIC_GAIN_MIN, voice::MIC_GAIN_MAX);
    }
  }
  if (auto it = d.find("mic_gate"); it != d.end()) {
    if (auto gate = integer_form(*it)) {
      config.mic_gate = clamp_int(*gate, 0, voice::MIC_GATE_MAX_RAW);
    }
  }
  if (auto it = d.find("listen_mode"); it != d.end()) {
    // The file's text must match exactly, blanks and case included; only the setters trim first.
    if (it->is_string() && is_one_of(it->get<std::string>(), LISTEN_MODES)) {
      config.listen_mode = it->get<std::string>();
    }
  }
  if (auto it = d.find("listen_hotkey"); it != d.end()) {
    if (!truth_value(*it)) {
      config.listen_hotkey = std::nullopt;
    } else if (it->is_string()) {
      config.listen_hotkey = hotkey_from_text(it->get<std::string>(), true);
    } else {
      // The device, gain, gate and listen mode read above are kept; kb_layout,
      // profile_cycle_hotkey and reactivity stay at their defaults. Moving a key across this point
      // changes what such a file yields.
      return config;
    }
  }
  if (auto it = d.find("kb_layout"); it != d.end()) {
    if (it->is_string() && is_one_of(it->get<std::string>(), KB_LAYOUTS)) {
      config.kb_layout = it->get<std::string>();
    }
  }
  if (auto it = d.find("profile_cycle_hotkey"); it != d.end()) {
    if (!truth_value(*it)) {
      config.profile_cycle_hotkey = std::nullopt;
    } else if (it->is_string()) {
      // Unlike the listen hotkey, a value of another type is passed over here and the reading goes
      // on.
      config.profile_cycle_hotkey = hotkey_from_text(it->get<std::string>(), false);
    }
  }
  if (auto it = d.find("reactivity"); it != d.end()) {
    if (it->is_string() && is_one_of(it->get<std::string>(), REACTIVITIES)) {
      config.reactivity = it->get<std::string>();
    }
  }
  return config;
}

// Unset texts are written as null instead of being left out, and loading turns a null back into an
// unset field.
Json audio_config_json(const AudioConfig& config) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  Json out = Json::object();
  out["input_device"] = text_or_null(config.input_device);
  out["mic_gain"] = config.mic_gain;
  out["mic_gate"] = config.mic_gate;
  out["listen_mode"] = config.listen_mode;
  out["listen_hotkey"] = text_or_null(config.listen_hotkey);
  out["kb_layout"] = config.kb_layout;
  out["profile_cycle_hotkey"] = text_or_null(config.profile_cycle_hotkey);
  out["reactivity"] = config.reactivity;
  return out;
}

// The mapping is written as given, without any check; the rules apply when the file is loaded
// again.
void save_audio_config(const std::filesystem::path& file, const Json& config, FileSync* sync) {
  write_json_file_atomic(file, config, ".tmp", sync);
}

void persist_audio_config(const std::filesystem::path& file, const AudioConfig& config,
                          FileSync* sync) {
  save_audio_config(file, audio_config_json(config), sync);
}

// A value that is not text is taken by its JSON form, so 42 means a device named "42", not the
// device with that index.
std::optional<std::string> input_device_choice(const Json& device_name) {
  if (!truth_value(device_name)) return std::nullopt;
  std::string name = trim(text_or_json(device_name));
  if (name.empty()) return std::nullopt;
  return name;
}

std::string input_device_log_line(const std::optional<std::string>& name) {
  if (!name) return MIC_DEFAULT_DEVICE_TEXT;
  return mic_selected_text(*name);
}

std::optional<double> mic_gain_choice(const Json& value) {
  auto gain = real_form(value);
  if (!gain || std::isnan(*gain)) return std::nullopt;
  return clamp_real(*gain, voice::MIC_GAIN_MIN, voice::MIC_GAIN_MAX);
}

std::optional<std::int64_t> mic_gate_choice(const Json& value) {
  auto gate = real_form(value);
  if (!gate || std::isnan(*gate)) return std::nullopt;
  // Clamped as a real first, so that an infinity or a huge value needs no integer conversion.
  double bounded = clamp_real(std::trunc(*gate), 0.0, static_cast<double>(voice::MIC_GATE_MAX_RAW));
  // The value is whole and between 0 and the maximum by now, so the cast loses nothing: 12.9 gives
  // 12, -3 gives 0.
  return static_cast<std::int64_t>(bounded);
}

std::optional<std::string> listen_mode_choice(const Json& mode) {
  if (!mode.is_string()) return std::nullopt;
  std::string text = trim(mode.get<std::string>());
  if (!is_one_of(text, LISTEN_MODES)) return std::nullopt;
  return text;
}

// Nothing means that the hotkey is cleared; no value is refused.
std::optional<std::string> listen_hotkey_choice(const Json& key) {
  return hotkey_argument(key, true);
}

std::optional<std::string> profile_cycle_hotkey_choice(const Json& key) {
  return hotkey_argument(key, false);
}

std::optional<std::string> kb_layout_choice(const Json& layout) {
  if (!layout.is_string()) return std::nullopt;
  std::string text = trim(layout.get<std::string>());
  if (!is_one_of(text, KB_LAYOUTS)) return std::nullopt;
  return text;
}

std::optional<std::string> reactivity_choice(const Json& reactivity) {
  if (!reactivity.is_string()) return std::nullopt;
  std::string text = trim(reactivity.get<std::string>());
  if (!is_one_of(text, REACTIVITIES)) return std::nullopt;
  return text;
}

std::optional<int> resolve_input_device(AudioCapture* capture,
                                        const std::optional<std::string>& name, const LogFn& log) {
  if (!name) return std::nullopt;
  try {
    if (capture) {
      for (const auto& device : capture->devices()) {
        // The channel test passes over an output that bears the same name as a microphone.
        if (device.max_input_channels >= 1 && device.name == *name) return device.index;
      }
    }
  } catch (const std::exception&) {
    // Same as a device that is not there: the default input is used.
  }
  // A null capture, a failed enumeration and an absent name all end here, so each logs the same
  // line; an unset name returned earlier, without one.
  log_line(log, mic_not_found_text(*name), "error");
  return std::nullopt;
}

Json audio_devices_payload(AudioCapture* capture, const std::optional<std::string>& selected,
                           double gain, std::int64_t gate, const LogFn& log) {
  Json payload = Json::object();
  Json devices = Json::array();
  if (capture) {
    try {
      std::vector<AudioDeviceInfo> all = capture->devices();
      std::optional<std::string> default_name;
      // This has its own try block so that a failure to find the default costs only the mark; the
      // outer handler would empty the whole list.
      try {
        if (auto info = capture->default_input_device()) default_name = info->name;
      } catch (const std::exception&) {
        // No default is marked.
      }
      for (const auto& device : all) {
        if (device.max_input_channels < 1) continue;
        Json entry = Json::object();
        // The capture's own index, not the position in this list, which has gaps where devices
        // without input were skipped.
        entry["index"] = device.index;
        entry["name"] = device.name.empty() ? unnamed_device_text(device.index) : device.name;
        // Compared by the raw name, not the replacement shown for an unnamed device. Devices that
        // share the default's name are all marked.
        entry["isSystemDefault"] = default_name.has_value() && *default_name == device.name;
        devices.push_back(std::move(entry));
      }
    } catch (const std::exception& e) {
      log_line(log, device_list_failed_text(e.what()), "error");
      // Drops entries already added, so the page gets the full list or an empty one, still with
      // the selection, gain and gate.
      devices = Json::array();
    }
  }
  payload["devices"] = std::move(devices);
  payload["selected"] = selected ? Json(*selected) : Json(nullptr);
  payload["gain"] = gain;
  payload["gate"] = gate;
  payload["gateMax"] = voice::MIC_GATE_MAX_RAW;
  return payload;
}

}  // namespace quorix::settings
