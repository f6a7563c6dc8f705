/*
 * Forwards a lookup of normalised text to the matcher of the commands snapshot taken for that
 * call, so a strict lookup and a later fuzzy one may see different lists.
 */
#include "app/api.h"

namespace quorix {

std::optional<std::size_t> Api::_find_strict_command_match(std::string_view text_norm,
                                                           bool require_significant) const {
  return commands_snapshot()->matcher.find_strict(text_norm, require_significant);
}

voice::FuzzyMatch Api::_find_fuzzy_command_match(std::string_view text_norm,
                                                 double threshold) const {
  return commands_snapshot()->matcher.find_fuzzy(text_norm, threshold);
}

}  // namespace quorix
