#pragma once
// The messages of the page's native transport: a call is the JSON text
// {"id": <integer>, "method": "<name>", "args": [...]}; the answer is a script that runs
// window.__quorixReply(id, ok, value) in the same page.
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"
#include "support/json.h"

namespace quorix {

struct BridgeCall {
  Json id;             // an integer, given back unchanged in the reply
  std::string method;  // empty when the message had no usable method
  Json args = Json::array();
  std::string error;  // set when the call is unusable but can still be answered
};

// Nothing when the text cannot be answered at all (not JSON, not an object, no integer id).
// A message with an id but no method name, or with arguments that are not an array, gives a
// call whose `error` says so, so that the page's promise is rejected rather than left waiting.
std::optional<BridgeCall> parse_bridge_call(std::string_view text);

// The script that settles call `id` in the page. Pure ASCII.
std::string bridge_reply_script(const Json& id, const BridgeAnswer& answer);

}  // namespace quorix
