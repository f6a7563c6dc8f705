#pragma once
// The journal line every service writes the same way: a failure that escaped one of its
// background threads.
#include <string>
#include <string_view>

namespace quorix {

inline std::string background_failure_text(std::string_view what) {
  return "[Erreur] " + std::string(what);
}

}  // namespace quorix
