#pragma once
// The process environment as UTF-8 text, and the kind of system the program runs on, for the
// few choices of the core that depend on it. Defined per system in platform/<system>/basics/.
#include <optional>
#include <string>

namespace quorix {

// The value of the variable `name`, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

enum class HostSystem { Linux, Windows };
HostSystem host_system();

}  // namespace quorix
