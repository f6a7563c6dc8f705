#pragma once
// The process environment as UTF-8 text, and the kind of system the program runs on, for the
// few choices of the core that depend on it. Defined per system in platform/<system>/basics/.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// The value of the variable `name`, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Reads one environment variable; nothing when it is not set. The folder rules take one, so
// that their tests hand in an environment of their own.
using EnvGetter = std::function<std::optional<std::string>(std::string_view name)>;

enum class HostSystem { Linux, Windows };
HostSystem host_system();

}  // namespace quorix
