#pragma once
// The paths the loopback host answers, once a request has passed the host's checks (Host,
// Origin, token): the pages and their files, page calls, event streams and file dialogs.
#include <memory>
#include <string>

#include "platform/linux/browser/gui_files.h"
#include "platform/linux/browser/http_request.h"
#include "platform/linux/browser/page_hub.h"
#include "platform/linux/browser/socket_io.h"
#include "platform/web_view.h"

namespace quorix {
struct LoopbackHostOptions;
}

namespace quorix::browser {

struct RequestContext {
  std::shared_ptr<Connection> connection;
  const HttpRequest& request;
  std::string decoded_path;
  std::string body_start;  // body bytes that came with the head
  bool token_in_query = false;
  const std::string& token;
  const LoopbackHostOptions& options;
  PageHub& hub;
  const GuiFiles& gui;
  const BridgeHandler& bridge;
};

// Answers the request (and, for an event stream, serves it until it ends).
void route_request(RequestContext& context);

// Sends a whole answer and ends the connection politely.
void send_and_finish(Connection& connection, const std::string& bytes, double timeout_s);

// {"ok": false, "error": text}, as JSON text.
std::string error_json(std::string_view text);

// The JSON text of a bridge call's answer; an answer that cannot be written as JSON becomes a
// failure that says so.
std::string bridge_reply_json(std::string_view method, const BridgeAnswer& answer);

}  // namespace quorix::browser
