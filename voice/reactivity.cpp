/*
 * Turns a reactivity setting into recogniser options. tuned_model_conf asks
 * reactivity_trailing_silence_s for the silence; without one the configuration passes through
 * untouched, otherwise it is copied line by line without the two tuned options, which are then
 * appended once. The functions are pure, so tuning a text that is already tuned replaces the
 * values instead of piling them up.
 */
#include "voice/reactivity.h"

#include <cmath>

#include "support/enum_text.h"

namespace quorix::voice {
namespace {

// The first is the one written for a value out of range.
constexpr EnumText<Reactivity> REACTIVITY_TEXTS[] = {{Reactivity::Standard, "standard"},
                                                     {Reactivity::Fast, "fast"},
                                                     {Reactivity::VeryFast, "very_fast"}};

constexpr std::string_view RULE2_OPTION = "--endpoint.rule2.min-trailing-silence";
constexpr std::string_view CHUNK_OPTION = "--frames-per-chunk";

// Whether a configuration line sets the option (written "--name=value" or "--name value").
bool sets_option(std::string_view line, std::string_view option) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  if (!line.starts_with(option)) return false;
  // The character after the name must end it, so a longer option that merely begins with the same
  // text is kept. An option alone on its line, with no value, counts as set.
  const std::string_view rest = line.substr(option.size());
  return rest.empty() || rest[0] == '=' || rest[0] == ' ' || rest[0] == '\t';
}

// Seconds with two decimals and a point whatever the locale: the recogniser reads the file.
std::string seconds_text(double seconds) {
  // Rounded to whole hundredths first, so binary fractions leave no trace: 0.2 gives 20 and
  // "0.20". A fraction under 10 needs its leading zero: 0.05 gives 5 and "0.05".
  const long centiseconds = std::lround(seconds * 100.0);
  const long fraction = centiseconds % 100;
  return std::to_string(centiseconds / 100) + (fraction < 10 ? ".0" : ".") +
         std::to_string(fraction);
}

}  // namespace

std::optional<Reactivity> reactivity_from_text(std::string_view text) {
  return enum_from_text(REACTIVITY_TEXTS, text);
}

const char* reactivity_text(Reactivity reactivity) {
  return enum_text(REACTIVITY_TEXTS, reactivity);
}

std::optional<double> reactivity_trailing_silence_s(Reactivity reactivity) {
  switch (reactivity) {
    case Reactivity::Standard:
      return std::nullopt;
    case Reactivity::Fast:
      return 0.2;
    case Reactivity::VeryFast:
      return 0.1;
  }
  // Reached only by a value outside the enumerators, which is treated like Standard.
  return std::nullopt;
}

std::string tuned_model_conf(std::string_view model_conf, Reactivity reactivity) {
  const std::optional<double> silence_s = reactivity_trailing_silence_s(reactivity);
  if (!silence_s) return std::string(model_conf);
  std::string out;
  std::size_t pos = 0;
  while (pos < model_conf.size()) {
    std::size_t end = model_conf.find('\n', pos);
    if (end == std::string_view::npos) end = model_conf.size();
    std::string_view line = model_conf.substr(pos, end - pos);
    // Kept lines are written with a plain newline, so a file with CRLF endings comes out with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!sets_option(line, RULE2_OPTION) && !sets_option(line, CHUNK_OPTION)) {
      out.append(line);
      out += '\n';
    }
    // For a last line without a newline, `end` is the text's size, so this steps past it and ends
    // the loop. That line gains a newline in the copy, which keeps the options added below on
    // lines of their own.
    pos = end + 1;
  }
  // For Fast the two lines end in "=0.20" and "=9".
  out += std::string(RULE2_OPTION) + "=" + seconds_text(*silence_s) + "\n";
  out += std::string(CHUNK_OPTION) + "=" + std::to_string(QUICK_FRAMES_PER_CHUNK) + "\n";
  return out;
}

}  // namespace quorix::voice
