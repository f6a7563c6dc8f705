// The command lines of synthesis and playback, and the checks before synthesis.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "speech/piper_command.h"
#include "speech/speech_texts.h"
#include "speech/wav_playback.h"
#include "support/base64.h"
#include "tests/common/temp_dir.h"

namespace quorix::speech {
namespace {

// Checks the small functions that speech output calls around its child processes: how a number is
// written for the engine's command line, the order of that command line, the reasons for refusing
// a synthesis, the time limit of a playback and the Base64 encoding. They work on plain values,
// except the check before synthesis, which looks at real files in a temporary folder. That test
// builds its folder up step by step, so each expectation depends on the files written above it.
TEST(PiperNumber, ShortestFormWithPoint) {
  // The text is the shortest one that reads back as the same double, so 0.8 stays short while 0.1
  // + 0.2 needs seventeen digits. Whole numbers keep ".0", and the exponent form takes over from
  // 1e-05 downwards and from 1e16 upwards.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {0.667, "0.667"},
      {0.8, "0.8"},
      {1.0 / 1.25, "0.8"},
      {1.0 / 1.1, "0.9090909090909091"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345.0, "123456789012345.0"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(format_piper_number(value), text) << text;
}

TEST(PiperCommand, ArgumentVector) {
  const std::filesystem::path base = "/opt/quorix";
  const auto exe = piper_exe_path(base);
  const auto model = piper_model_path(piper_voices_dir(base), "fr_FR-tom-medium");
  EXPECT_EQ(model, std::filesystem::path("/opt/quorix/piper/voices/fr_FR-tom-medium.onnx"));
  // The blank in the output path stays inside one element, with no quoting added.
  const std::vector<std::string> expected = {
      exe.string(),     "--model", model.string(),  "--output_file", "/opt/quorix/tts 1.wav",
      "--length_scale", "0.8",     "--noise_scale", "0.667"};
  EXPECT_EQ(piper_argument_vector(exe, model, "/opt/quorix/tts 1.wav", 0.8, 0.667), expected);
  // Elements 6 and 8 are the values that follow "--length_scale" and "--noise_scale".
  EXPECT_EQ(piper_argument_vector(exe, model, "w.wav", 1.0, 0.0)[6], "1.0");
  EXPECT_EQ(piper_argument_vector(exe, model, "w.wav", 1.0, 0.0)[8], "0.0");
}

TEST(PiperCommand, PrecheckInOrder) {
  test::TempDir dir;
  const auto exe = piper_exe_path(dir.path());
  const auto voices = piper_voices_dir(dir.path());
  EXPECT_EQ(piper_precheck_error(std::nullopt, exe, voices), std::string(PIPER_ERROR_NO_VOICE));
  EXPECT_EQ(piper_precheck_error("", exe, voices), std::string(PIPER_ERROR_NO_VOICE));
  EXPECT_EQ(piper_precheck_error("fr_FR-tom-medium", exe, voices),
            std::string(PIPER_ERROR_NOT_INSTALLED));
  test::write_text(exe, "#!");
  EXPECT_EQ(piper_precheck_error("fr_FR-tom-medium", exe, voices),
            piper_error_voice_missing("fr_FR-tom-medium"));
  test::write_text(voices / "fr_FR-tom-medium.onnx", "model");
  EXPECT_EQ(piper_precheck_error("fr_FR-tom-medium", exe, voices), std::nullopt);
  // Only a file counts, and only inside the voices folder.
  std::filesystem::create_directories(voices / "dir.onnx");
  // A true optional means that an error came back, whatever its text.
  EXPECT_TRUE(piper_precheck_error("dir", exe, voices));
  // This file really exists one level above the voices folder, so "../outside" below is refused
  // for its name and not because the model is absent.
  test::write_text(dir / "piper" / "outside.onnx", "model");
  EXPECT_TRUE(piper_precheck_error("/etc/passwd", exe, voices));
  EXPECT_TRUE(piper_precheck_error("C:x", exe, voices));
  EXPECT_EQ(piper_precheck_error("../outside", exe, voices),
            piper_error_voice_missing("../outside"));
}

TEST(Playback, TimeLimitFromWordCount) {
  auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? " mot" : "mot");
    return text;
  };
  // The expected values fit 20 s plus half a second per word, held between 30 and 600: 21 words
  // give 30.5, 10 words would give 25 and are raised to 30, 2000 would give 1020 and are cut to
  // 600.
  EXPECT_EQ(playback_time_limit_s(""), 30.0);
  EXPECT_EQ(playback_time_limit_s(words(10)), 30.0);
  EXPECT_EQ(playback_time_limit_s(words(21)), 30.5);
  EXPECT_EQ(playback_time_limit_s(words(100)), 70.0);
  EXPECT_EQ(playback_time_limit_s(words(2000)), 600.0);
  EXPECT_EQ(playback_time_limit_s("  un\tdeux\n trois  "), 30.0);
}

TEST(PowerShell, Base64) {
  // The inputs cover each remainder of a length divided by three, hence each amount of padding.
  // The explicit length of 3 keeps the final zero byte, which a plain C string would lose.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(base64_encode(input), expected);
}

}  // namespace
}  // namespace quorix::speech
