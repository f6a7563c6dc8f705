#pragma once
// The system prompt that opens every request to the language model.
#include <optional>
#include <string>
#include <string_view>

namespace quorix::assistant {

// The first paragraph with the name (as given, not trimmed) and the length instruction of
// `response_length` ("normal" when it is absent or not one of the keys); then, each after a
// blank line, the paragraph naming the user when `user_name` (trimmed) is not empty, and the
// paragraph of the user's own context followed by that context (trimmed) when it is not empty.
std::string ai_system_prompt(std::string_view name, std::string_view custom_context = {},
                             std::string_view user_name = {},
                             std::optional<std::string_view> response_length = std::nullopt);

}  // namespace quorix::assistant
