/*
 * Joins the speech worker and the voice installer to the rest of the program and offers them to
 * the page. Texts pass through say() to the worker, while the piper_ calls go to the installer,
 * whose journal lines, page scripts and voice deletions come back through the host's functions.
 * The voice test uses both sides: it checks the engine and voice under the base folder, then
 * speaks by the ordinary route.
 */
#include "app/speech_service.h"

#include <utility>

#include "speech/piper_command.h"
#include "speech/speech_gate.h"
#include "support/page_script.h"
#include "support/text.h"

namespace quorix {
namespace {

// Takes the configuration by value and overwrites its base_dir, so the worker and the installer
// share one folder whatever the caller had put there.
speech::SpeechWorkerConfig speech_config_in(speech::SpeechWorkerConfig config,
                                            const std::filesystem::path& base_dir) {
  config.base_dir = base_dir;
  return config;
}

speech::PiperInstallerConfig speech_config_in(speech::PiperInstallerConfig config,
                                              const std::filesystem::path& base_dir) {
  config.base_dir = base_dir;
  return config;
}

}  // namespace

// The callbacks capture `this` and use host_ when they are called, possibly from the threads of
// installer_ or worker_. host_ must therefore stay declared before both: it is then built first
// and destroyed last.
SpeechService::SpeechService(const std::filesystem::path& base_dir, Clock& clock,
                             ProcessRunner& processes, HttpClient& http,
                             speech::SpeechWorkerConfig worker,
                             speech::PiperInstallerConfig install, SpeechHost host)
    : host_(std::move(host)),
      base_dir_(base_dir),
      installer_(speech_config_in(std::move(install), base_dir), http, clock,
                 speech::PiperInstallerCallbacks{
                     .log = [this](const std::string& line,
                                   std::string_view kind) { host_.log(line, kind); },
                     .push =
                         [this](std::string_view function, const std::vector<Json>& args) {
                           // The installer gives a function name and its arguments; the host
                           // expects a finished script, which page_call builds.
                           host_.push(page_call(function, args));
                         },
                     .voice_deleted =
                         [this](const std::string& voice_id) { host_.voice_deleted(voice_id); },
                 }),
      worker_(
          speech_config_in(std::move(worker), base_dir), processes, clock,
          [this] { return host_.settings(); },
          [this](const std::string& line, std::string_view kind) { host_.log(line, kind); }) {}

void SpeechService::register_bridge_methods(BridgeTable& table) {
  table.add("piper_get_status", [this](const BridgeArgs&) { return piper_get_status(); });
  table.add("piper_install", [this](const BridgeArgs&) { return piper_install(); });
  table.add("piper_download_voice",
            [this](const BridgeArgs& a) { return piper_download_voice(a(0)); });
  table.add("piper_delete_voice", [this](const BridgeArgs& a) { return piper_delete_voice(a(0)); });
  table.add("ai_test_piper_voice",
            [this](const BridgeArgs& a) { return ai_test_piper_voice(a(0)); });
}

void SpeechService::say(std::string_view text, const std::optional<std::string>& piper_voice) {
  worker_._speak(text, piper_voice);
}

void SpeechService::interrupt() {
  worker_._interrupt_speech();
}

bool SpeechService::is_stop_phrase(std::string_view text_norm) const {
  // The name is asked for at each call, so a renamed assistant is recognised without any update
  // here.
  return speech::is_stop_phrase(text_norm, host_.assistant_name());
}

// Copies the texts as they stand at the call; the queue may have moved on by the time the caller
// reads them.
std::vector<std::string> SpeechService::pending_speech() const {
  std::vector<std::string> texts;
  for (const auto& item : worker_.pending_items()) texts.push_back(item.text);
  return texts;
}

Json SpeechService::piper_get_status() {
  return installer_.piper_get_status();
}

Json SpeechService::piper_install() {
  return installer_.piper_install();
}

Json SpeechService::piper_download_voice(const Json& voice_id) {
  return installer_.piper_download_voice(voice_id);
}

Json SpeechService::piper_delete_voice(const Json& voice_id) {
  return installer_.piper_delete_voice(voice_id);
}

Json SpeechService::ai_test_piper_voice(const Json& voice_id) {
  // Anything but a string, and a text of blanks, counts as no voice given and falls back to the
  // configured one; "  abc " is tested as "abc".
  std::string given = voice_id.is_string() ? trim(voice_id.get<std::string>()) : "";
  std::optional<std::string> voice =
      given.empty() ? host_.settings().piper_voice : std::optional<std::string>(given);
  // The configured voice can itself be absent or empty, so the check comes after the fallback.
  if (!voice || voice->empty())
    return Json{{"ok", false}, {"error", std::string(speech::PIPER_ERROR_NO_VOICE_SELECTED)}};
  // The player asked for this one: what keeps it from being heard is said now, even when the
  // speech worker has already said once that speech is off.
  if (auto error = speech::piper_precheck_error(voice, speech::piper_exe_path(base_dir_),
                                                speech::piper_voices_dir(base_dir_)))
    return Json{{"ok", false}, {"error", *error}};
  // The sentence is only queued here: the "ok" below means accepted, not already heard.
  say(speech::piper_test_sentence(host_.assistant_name()), voice);
  return Json{{"ok", true}};
}

}  // namespace quorix
