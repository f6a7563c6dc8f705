#include "app/api.h"

namespace quorix {

std::vector<std::u32string> Api::_command_trigger_list(const Json& cmd) {
  return voice::command_trigger_list(cmd);
}

bool Api::_is_significant_match(std::u32string_view declencheur, std::u32string_view text_norm) {
  return voice::is_significant_match(declencheur, text_norm);
}

std::optional<std::size_t> Api::_find_strict_command_match(std::string_view text_norm,
                                                           bool require_significant) const {
  return commands_snapshot()->matcher.find_strict(text_norm, require_significant);
}

voice::FuzzyMatch Api::_find_fuzzy_command_match(std::string_view text_norm,
                                                 double threshold) const {
  return commands_snapshot()->matcher.find_fuzzy(text_norm, threshold);
}

}  // namespace quorix
