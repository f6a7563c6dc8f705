/*
 * Prepares a run of the Piper speech program without starting it: where its files lie under the
 * base folder, whether they are there, and the arguments to pass. piper_precheck_error is meant to
 * come before piper_argument_vector, which checks nothing itself. The two scales become text
 * through format_piper_number, whose output does not depend on the locale.
 */
#include "speech/piper_command.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "support/environment.h"
#include "support/path_text.h"

namespace quorix::speech {

std::string_view piper_exe_name() {
  return host_system() == HostSystem::Windows ? PIPER_EXE_NAME_WINDOWS : PIPER_EXE_NAME_LINUX;
}

std::filesystem::path piper_dir(const std::filesystem::path& base_dir) {
  return base_dir / PIPER_DIR_NAME;
}

std::filesystem::path piper_exe_path(const std::filesystem::path& base_dir) {
  return piper_dir(base_dir) / piper_exe_name();
}

std::filesystem::path piper_voices_dir(const std::filesystem::path& base_dir) {
  return piper_dir(base_dir) / PIPER_VOICES_DIR_NAME;
}

std::filesystem::path piper_model_path(const std::filesystem::path& voices_dir,
                                       std::string_view voice_id) {
  // The extension is appended, not replaced, so an id with a dot keeps all its parts: "a.b" gives
  // "a.b.onnx".
  std::string file(voice_id);
  file += ".onnx";
  return voices_dir / file;
}

// Checks the voice choice, then the program, then the model, and gives the first problem found;
// nullopt means all three passed. The error_code overloads make a path that cannot be examined
// count as missing instead of throwing.
std::optional<std::string> piper_precheck_error(const std::optional<std::string>& voice_id,
                                                const std::filesystem::path& piper_exe,
                                                const std::filesystem::path& voices_dir) {
  if (!voice_id || voice_id->empty()) return std::string(PIPER_ERROR_NO_VOICE);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(piper_exe, ec))
    return std::string(PIPER_ERROR_NOT_INSTALLED);
  // A voice id is a plain file name; one that would lead out of the folder has no model.
  const bool plain_name =
      voice_id->find_first_of("/\\:") == std::string::npos && *voice_id != "." && *voice_id != "..";
  if (!plain_name || !std::filesystem::is_regular_file(piper_model_path(voices_dir, *voice_id), ec))
    return piper_error_voice_missing(*voice_id);
  return std::nullopt;
}

// Writes finite values with a decimal point or an exponent: 1 gives "1.0", 0.667 gives "0.667",
// 0.00001 gives "1e-05".
std::string format_piper_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits, in the form d.ddde±x.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading "+": without this, "+02" would leave the exponent at 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // For 150 the scientific form is 1.5e+02: digits "15", exponent 2, point 3.
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  // Plain decimals run from 0.0001 to just below 1e16; values outside, except zero, take the
  // exponent form.
  if (exponent >= -4 && exponent < 16) {
    std::string fixed;
    if (point <= 0) {
      // For 0.05, digits "5" and point -1 put one zero after "0.".
      fixed = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      // For 150, point 3 exceeds the two digits, so one zero is added, then ".0".
      fixed = digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      fixed = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return sign + fixed;
  }
  std::string mantissa = digits.substr(0, 1);
  if (count > 1) mantissa += "." + digits.substr(1);
  std::string exp = std::to_string(exponent < 0 ? -exponent : exponent);
  // The exponent has at least two digits: 5 becomes "05", while 16 stays.
  if (exp.size() < 2) exp = "0" + exp;
  return sign + mantissa + (exponent < 0 ? "e-" : "e+") + exp;
}

std::vector<std::string> piper_argument_vector(const std::filesystem::path& piper_exe,
                                               const std::filesystem::path& model_path,
                                               const std::filesystem::path& wav_path,
                                               double length_scale, double noise_scale) {
  // Each option and its value are separate elements, so paths with spaces are not quoted here.
  return {path_to_utf8(piper_exe),
          "--model",
          path_to_utf8(model_path),
          "--output_file",
          path_to_utf8(wav_path),
          "--length_scale",
          format_piper_number(length_scale),
          "--noise_scale",
          format_piper_number(noise_scale)};
}

}  // namespace quorix::speech
