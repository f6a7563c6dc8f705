#pragma once
// Running the speech engine: where its files are and the argument vector of one synthesis (the
// texts of its failures are in speech_texts.h).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/speech_texts.h"

namespace quorix::speech {

inline constexpr std::string_view PIPER_DIR_NAME = "piper";
inline constexpr std::string_view PIPER_VOICES_DIR_NAME = "voices";
inline constexpr std::string_view PIPER_EXE_NAME_WINDOWS = "piper.exe";
inline constexpr std::string_view PIPER_EXE_NAME_LINUX = "piper";
// The engine's file name on the system the program runs on.
std::string_view piper_exe_name();

// The engine gets this long to write its WAV file; then it is killed.
inline constexpr double PIPER_SYNTHESIS_TIMEOUT_S = 60.0;

std::filesystem::path piper_dir(const std::filesystem::path& base_dir);
std::filesystem::path piper_exe_path(const std::filesystem::path& base_dir);
std::filesystem::path piper_voices_dir(const std::filesystem::path& base_dir);
// "{voice_id}.onnx" in the voices folder (its configuration is the same + ".json").
std::filesystem::path piper_model_path(const std::filesystem::path& voices_dir,
                                       std::string_view voice_id);

// Why an item cannot be synthesised, tested in this order: no voice, no engine file, no model
// file for the voice. Nothing when synthesis may start.
std::optional<std::string> piper_precheck_error(const std::optional<std::string>& voice_id,
                                                const std::filesystem::path& piper_exe,
                                                const std::filesystem::path& voices_dir);

// A real in the shortest decimal form that reads back to the same value, with a digit after the
// point when written without an exponent (1.0, 0.667, 1e-05), as the engine's options expect.
std::string format_piper_number(double value);

// The engine's argument vector: the engine, "--model" model, "--output_file" wav,
// "--length_scale" n, "--noise_scale" n. The text goes to its standard input.
std::vector<std::string> piper_argument_vector(const std::filesystem::path& piper_exe,
                                               const std::filesystem::path& model_path,
                                               const std::filesystem::path& wav_path,
                                               double length_scale, double noise_scale);

}  // namespace quorix::speech
