#pragma once
// Running the speech engine: where its files are, the argument vector of one synthesis, and the
// texts of its failures.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::speech {

inline constexpr std::string_view PIPER_DIR_NAME = "piper";
inline constexpr std::string_view PIPER_VOICES_DIR_NAME = "voices";
inline constexpr std::string_view PIPER_EXE_NAME_WINDOWS = "piper.exe";
inline constexpr std::string_view PIPER_EXE_NAME_LINUX = "piper";
// The engine's file name on the system the program runs on.
std::string_view piper_exe_name();

// The engine gets this long to write its WAV file; then it is killed.
inline constexpr double PIPER_SYNTHESIS_TIMEOUT_S = 60.0;

inline constexpr std::string_view PIPER_ERROR_NO_VOICE =
    "Aucune voix Piper sélectionnée (voir Réglages > Moteur vocal).";
inline constexpr std::string_view PIPER_ERROR_NOT_INSTALLED =
    "Piper n'est pas installé (voir Réglages > Moteur vocal).";
inline constexpr std::string_view PIPER_ERROR_SYNTHESIS_FAILED =
    "La génération audio par Piper a échoué.";
// "Voix Piper « {voice_id} » non téléchargée."
std::string piper_error_voice_missing(std::string_view voice_id);
// The activity-log line of a failed item: "[Erreur voix] {error}".
std::string speech_error_log_line(std::string_view error);
// The one line said when nothing can be spoken (no voice, no engine, voice not downloaded).
std::string speech_off_log_line(std::string_view reason);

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
