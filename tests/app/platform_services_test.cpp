// The dependency check's rows that every system's root fills alike: each test asks its
// facility there and then, and an input facility that the session refuses gives its reason.
#include "app/platform_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "platform/test/input/recording_keyboard_hook.h"

namespace quorix {
namespace {

// Synthetic input, the mouse hook and the joysticks are refused; the keyboard hook is made once
// `keyboard_ready` is set.
class RefusingInputFacilities final : public InputFacilities {
 public:
  bool keyboard_ready = false;

 protected:
  SyntheticInputParts make_synthetic_input_impl(std::string* why) override {
    *why = "pas d'affichage";
    return {};
  }
  std::unique_ptr<KeyboardHook> make_keyboard_hook_impl(std::string* why) override {
    if (keyboard_ready) return std::make_unique<RecordingKeyboardHook>();
    *why = "clavier refusé";
    return nullptr;
  }
  std::unique_ptr<MouseHook> make_mouse_hook_impl(std::string* why) override {
    *why = "souris refusée";
    return nullptr;
  }
  std::unique_ptr<JoystickLayer> make_joystick_layer_impl() override { return nullptr; }
};

RuntimeComponent& row_of(std::vector<RuntimeComponent>& table, ComponentRole role) {
  for (RuntimeComponent& c : table)
    if (c.info.role == role) return c;
  throw std::logic_error("no such row");
}

TEST(SharedComponentTestTest, EachTestAsksItsFacilityWhenItRuns) {
  ScriptedSpeechEngine speech;
  FakeAudioCapture audio;
  RefusingInputFacilities inputs;
  std::vector<RuntimeComponent> table = runtime_components();
  std::vector<RuntimeComponent> before = table;
  for (RuntimeComponent& c : table) set_shared_component_test(c, speech, audio, inputs);

  RuntimeComponent& recognition = row_of(table, ComponentRole::SpeechRecognition);
  speech.set_available(false);
  EXPECT_FALSE(recognition.test());
  speech.set_available(true);
  EXPECT_TRUE(recognition.test());

  RuntimeComponent& capture = row_of(table, ComponentRole::AudioInput);
  EXPECT_TRUE(capture.test());
  audio.fail_devices("pas de carte son");
  EXPECT_FALSE(capture.test());

  const struct {
    ComponentRole role;
    const char* cause;  // nullptr: the row has no cause
  } refused[] = {
      {ComponentRole::SyntheticInput, "pas d'affichage"},
      {ComponentRole::KeyboardHooks, "clavier refusé"},
      {ComponentRole::MouseHook, "souris refusée"},
      {ComponentRole::Joystick, nullptr},
  };
  for (const auto& r : refused) {
    RuntimeComponent& row = row_of(table, r.role);
    EXPECT_FALSE(row.test()) << row.info.name;
    ASSERT_EQ(static_cast<bool>(row.cause), r.cause != nullptr) << row.info.name;
    if (r.cause) {
      EXPECT_EQ(row.cause(), r.cause);
    }
  }
  // Made on a later try: the row sees it, and the cause is gone.
  inputs.keyboard_ready = true;
  RuntimeComponent& keyboard = row_of(table, ComponentRole::KeyboardHooks);
  EXPECT_TRUE(keyboard.test());
  EXPECT_EQ(keyboard.cause(), "");

  // The rows each system fills its own way are left as they were.
  for (ComponentRole role :
       {ComponentRole::WebView, ComponentRole::TrayIcon, ComponentRole::TrayImage}) {
    EXPECT_EQ(static_cast<bool>(row_of(table, role).test),
              static_cast<bool>(row_of(before, role).test));
  }
}

}  // namespace
}  // namespace quorix
