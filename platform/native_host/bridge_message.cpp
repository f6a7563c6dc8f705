/*
 * Turns the text of a page's call into a BridgeCall and an answer into the script that settles it.
 * The id is read before the other fields because a refusal needs it to reach the right promise.
 */
#include "platform/native_host/bridge_message.h"

#include "support/json_file.h"
#include "support/page_script.h"

namespace quorix {

std::optional<BridgeCall> parse_bridge_call(std::string_view text) {
  Json message;
  try {
    // A key given twice would let the last one win unseen: such a call is refused.
    message = parse_json_text(text, JsonKeys::Unique);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  // The id 7 passes, while 7.0 and "7" do not.
  if (id == message.end() || !id->is_number_integer()) return std::nullopt;
  BridgeCall call;
  call.id = *id;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string() ||
      method->get_ref<const std::string&>().empty()) {
    call.error = "appel invalide : nom de méthode manquant";
    return call;
  }
  call.method = method->get<std::string>();
  auto args = message.find("args");
  // Missing or null arguments keep the empty array that BridgeCall starts with.
  if (args != message.end() && !args->is_null()) {
    if (!args->is_array()) {
      call.error = "appel invalide : les arguments doivent former une liste";
      return call;
    }
    call.args = *args;
  }
  return call;
}

std::string bridge_reply_script(const Json& id, const BridgeAnswer& answer) {
  if (answer.ok) return page_call("window.__quorixReply", {id, true, answer.value});
  // On failure the error text takes the place of the value.
  return page_call("window.__quorixReply", {id, false, Json(answer.error)});
}

}  // namespace quorix
