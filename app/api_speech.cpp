/*
 * Builds the two halves of speech output, a worker that speaks texts and an installer for Piper
 * and its voices, and passes the page's calls on to them. Both reach back into the controller
 * through callbacks that capture it, for settings, journal lines and page scripts. _start_speech
 * has to run first, because the speaking, pending and Piper methods go through the objects it
 * makes.
 */
#include "app/api.h"
#include "app/unavailable_services.h"
#include "speech/speech_gate.h"
#include "support/page_script.h"
#include "support/text.h"

namespace quorix {

// A null process runner or HTTP client is replaced by an "unavailable" one held in a member, so
// that the worker and the installer get an object to refer to that outlives this call.
void Api::_start_speech(const ApiServices& services) {
  ProcessRunner* processes = services.processes;
  if (!processes) {
    _no_processes = std::make_unique<UnavailableProcessRunner>();
    processes = _no_processes.get();
  }
  speech::SpeechWorkerConfig config;
  config.base_dir = base_dir_;
  config.synthesis_timeout_s = services.speech_synthesis_timeout_s;
  config.desktop = services.desktop;
  _tts = std::make_unique<speech::SpeechWorker>(
      config, *processes, clock_,
      [this] {
        // Settings are read anew each time the worker asks, and in one read, so that the voice,
        // its scales and the radio effect belong together.
        assistant::AiSettings s = _ai_settings.get();
        return speech::SpeechSettings{s.piper_voice, s.piper_length_scale, s.piper_noise_scale,
                                      s.radio_effect};
      },
      [this](const std::string& line, std::string_view kind) { _log(line, kind); });

  HttpClient* http = services.http;
  if (!http) {
    _no_http = std::make_unique<UnavailableHttpClient>();
    http = _no_http.get();
  }
  speech::PiperInstallerConfig install = services.piper_install;
  install.base_dir = base_dir_;
  speech::PiperInstallerCallbacks callbacks;
  callbacks.log = [this](const std::string& line, std::string_view kind) { _log(line, kind); };
  callbacks.push = [this](std::string_view function, const std::vector<Json>& args) {
    _push(page_call(function, args));
  };
  callbacks.voice_deleted = [this](const std::string& voice_id) {
    // An empty optional differs from every string, so with no voice selected nothing changes. The
    // file is written only when the deleted voice was the selected one.
    bool was_selected = _ai_settings.with([&](assistant::AiSettings& s) {
      if (s.piper_voice != voice_id) return false;
      s.piper_voice.reset();
      return true;
    });
    if (was_selected) _persist_ai_config();
  };
  _piper_installer =
      std::make_unique<speech::PiperInstaller>(install, *http, clock_, std::move(callbacks));
  if (services.start_speech_worker) _tts->start();
}

void Api::_speak(std::string_view text, const std::optional<std::string>& piper_voice) {
  _tts->_speak(text, piper_voice);
}

void Api::_interrupt_speech() {
  _tts->_interrupt_speech();
}

bool Api::_is_stop_phrase(std::string_view text_norm) const {
  return speech::is_stop_phrase(text_norm, ai_name());
}

std::vector<std::string> Api::pending_speech() const {
  std::vector<std::string> texts;
  for (const auto& item : _tts->pending_items()) texts.push_back(item.text);
  return texts;
}

Json Api::piper_get_status() {
  return _piper_installer->piper_get_status();
}
Json Api::piper_install() {
  return _piper_installer->piper_install();
}
Json Api::piper_download_voice(const Json& voice_id) {
  return _piper_installer->piper_download_voice(voice_id);
}
Json Api::piper_delete_voice(const Json& voice_id) {
  return _piper_installer->piper_delete_voice(voice_id);
}

Json Api::ai_test_piper_voice(const Json& voice_id) {
  // "  x  " tests voice x, while 42, null or blanks fall back on the configured voice.
  std::string given = voice_id.is_string() ? trim(voice_id.get<std::string>()) : "";
  std::optional<std::string> voice =
      given.empty() ? _ai_settings.get().piper_voice : std::optional<std::string>(given);
  if (!voice || voice->empty())
    return Json{{"ok", false}, {"error", std::string(speech::PIPER_ERROR_NO_VOICE_SELECTED)}};
  // The player asked for this one: what keeps it from being heard is said now, even when the
  // speech worker has already said once that speech is off.
  if (auto error = speech::piper_precheck_error(voice, speech::piper_exe_path(base_dir_),
                                                speech::piper_voices_dir(base_dir_)))
    return Json{{"ok", false}, {"error", *error}};
  // _speak returns nothing: ok means that the checks passed and the sentence was handed over, not
  // that it was heard.
  _speak(speech::piper_test_sentence(ai_name()), voice);
  return Json{{"ok", true}};
}

}  // namespace quorix
