#pragma once
// The bridge methods the pages can call, by name. Each service fills the table with its own
// methods when the controller is built, so a method lives in its service's file and the page;
// the table answers the calls and turns a thrown error into a refused one.
//
// Threads: filled during the controller's construction, before any call; read-only afterwards,
// so calls from any thread need no lock.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web_view.h"
#include "support/json.h"

namespace quorix {

// The answer to a method the table does not hold.
inline std::string unknown_method_text(std::string_view method) {
  return "Méthode inconnue : « " + std::string(method) + " ».";
}

// The page's positional arguments, read where the call arrives; a missing one reads as its
// default.
class BridgeArgs {
 public:
  explicit BridgeArgs(const Json& args) : args_(args.is_array() ? &args : nullptr) {}
  Json operator()(std::size_t i, Json fallback = nullptr) const {
    if (!args_ || i >= args_->size()) return fallback;
    return (*args_)[i];
  }

 private:
  const Json* args_;
};

class BridgeTable {
 public:
  using Handler = std::function<Json(const BridgeArgs&)>;

  // Adds a method; a name given twice is a programming error and throws std::logic_error.
  void add(std::string name, Handler handler);
  // Runs `method` with the page's arguments (an array; anything else counts as none): its
  // answer, or a refusal naming an unknown method or carrying the error the method threw.
  BridgeAnswer call(std::string_view method, const Json& args) const;
  std::vector<std::string> names() const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, Handler, NameHash, std::equal_to<>> handlers_;
};

}  // namespace quorix
