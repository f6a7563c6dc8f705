/*
 * Keeps the handlers by name and turns a page's call into an answer or a refusal. Mistakes in
 * registration throw to the caller; a std::exception from a handler becomes a refusal carrying its
 * text.
 */
#include "app/bridge_table.h"

#include <stdexcept>

namespace quorix {

void BridgeTable::add(std::string name, Handler handler) {
  if (name.empty() || name.front() == '_')
    throw std::logic_error("bridge method names are public names: " + name);
  auto [it, added] = handlers_.emplace(std::move(name), std::move(handler));
  // emplace left the first handler in place; `name` may be moved from, hence it->first.
  if (!added) throw std::logic_error("bridge method registered twice: " + it->first);
}

BridgeAnswer BridgeTable::call(std::string_view method, const Json& args) const {
  auto it = handlers_.find(method);
  if (it == handlers_.end()) return BridgeAnswer{false, nullptr, unknown_method_text(method)};
  try {
    return BridgeAnswer{true, it->second(BridgeArgs(args)), {}};
  } catch (const std::exception& e) {
    return BridgeAnswer{false, nullptr, e.what()};
  }
}

std::vector<std::string> BridgeTable::names() const {
  std::vector<std::string> out;
  out.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

}  // namespace quorix
