/*
 * Joins the dumped arguments into one call; an empty list gives name().
 */
#include "support/page_script.h"

namespace quorix {

std::string page_call(std::string_view function_name, const std::vector<Json>& args) {
  std::string script(function_name);
  script += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) script += ", ";
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    script += args[i].dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
  }
  script += ')';
  return script;
}

}  // namespace quorix
