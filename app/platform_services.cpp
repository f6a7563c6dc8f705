/*
 * Wires the platform's facilities into what the controller is given: its services, its start-up
 * options and the tests of its runtime components. The input pointers are read when the services
 * are built, and again by import_runtime once make_all() has run. The results borrow the
 * facilities through pointers and references, so the facilities must outlive them.
 */
#include "app/platform_services.h"

#include <cstdlib>
#include <exception>
#include <iostream>

namespace quorix {

ApiServices platform_api_services(const PlatformFacilities& facilities,
                                  const std::filesystem::path& base_dir, ErrorLog* error_log) {
  ApiServices services;
  services.file_sync = &facilities.file_sync;
  services.audio_capture = &facilities.audio_capture;
  services.speech_engine = &facilities.speech_engine;
  services.base_dir = base_dir;
  services.clock = &facilities.clock;
  services.error_log = error_log;
  services.processes = &facilities.processes;
  services.http = &facilities.http;
  const Api::RuntimeComponents inputs = runtime_input_components(facilities.inputs);
  services.input = inputs.input;
  services.scan_codes = inputs.scan_codes;
  services.keyboard_hook = inputs.keyboard_hook;
  services.mouse_hook = inputs.mouse_hook;
  services.joysticks = inputs.joysticks;
  services.desktop = &facilities.desktop;
  services.desktop_launchers = facilities.desktop.launcher_paths();
  services.ollama.fallback_paths = facilities.desktop.tool_fallback_paths("ollama");
  services.exit_process = [](int status) {
    // _Exit runs no destructors or exit handlers and need not flush streams, so pending output is
    // pushed out first.
    std::cout.flush();
    std::_Exit(status);
  };
  return services;
}

Api::RuntimeComponents runtime_input_components(const InputFacilities& inputs) {
  return Api::RuntimeComponents{inputs.input(), inputs.scan_codes(), inputs.keyboard_hook(),
                                inputs.mouse_hook(), inputs.joysticks()};
}

// Listing the devices is the whole probe. An empty list still counts as working, since only a
// thrown std::exception gives false. `why` may be null and is written only on failure.
bool audio_capture_works(AudioCapture& audio, std::string* why) {
  try {
    audio.devices();
    return true;
  } catch (const std::exception& error) {
    if (why) *why = error.what();
    return false;
  }
}

// Picks the test by the component's role. Only the three roles that go through `facility` also set
// a cause; the others keep the one they came with.
void set_shared_component_test(RuntimeComponent& component, SpeechEngine& speech,
                               AudioCapture& audio, InputFacilities& inputs) {
  // An input facility: made (or tried again) by the test, its refusal's reason as the cause.
  const auto facility = [&](bool (InputFacilities::*make)(),
                            std::string (InputFacilities::*cause)() const) {
    // `make` is copied because it is a parameter of a call that has ended by the time the test
    // runs. For KeyboardHooks, the test calls inputs.keyboard() and the cause calls
    // inputs.keyboard_cause().
    component.test = [&inputs, make] { return (inputs.*make)(); };
    component.cause = [&inputs, cause] { return (inputs.*cause)(); };
  };
  switch (component.info.role) {
    case ComponentRole::SpeechRecognition:
      component.test = [&speech] { return speech.available(); };
      break;
    case ComponentRole::AudioInput:
      component.test = [&audio] { return audio_capture_works(audio); };
      break;
    case ComponentRole::SyntheticInput:
      facility(&InputFacilities::synthetic_input, &InputFacilities::synthetic_input_cause);
      break;
    case ComponentRole::KeyboardHooks:
      facility(&InputFacilities::keyboard, &InputFacilities::keyboard_cause);
      break;
    case ComponentRole::MouseHook:
      facility(&InputFacilities::mouse, &InputFacilities::mouse_cause);
      break;
    case ComponentRole::Joystick:
      component.test = [&inputs] { return inputs.joystick(); };
      break;
    // These roles keep whatever test the component already has.
    case ComponentRole::WebView:
    case ComponentRole::TrayIcon:
    case ComponentRole::TrayImage:
      break;
  }
}

StartupOptions platform_startup_options(InputFacilities& inputs, Clock& clock) {
  StartupOptions options;
  // Runs when start-up calls it, not here; the pointers are read after make_all() so that they
  // reflect its result.
  options.import_runtime = [&inputs] {
    inputs.make_all();
    return runtime_input_components(inputs);
  };
  options.clock = &clock;
  options.err = &std::cerr;
  return options;
}

}  // namespace quorix
