#pragma once
// The paths the loopback host answers, once a request has passed the host's checks (Host,
// Origin, token): the pages and their files, page calls, event streams and file dialogs.
#include <memory>
#include <string>

#include "platform/browser/gui_files.h"
#include "platform/browser/http_request.h"
#include "platform/browser/http_response.h"
#include "platform/browser/page_hub.h"
#include "platform/browser/socket_io.h"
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
  // In: the connection may carry another request once this one is over (the client wants it
  // and the connection has not served its share).
  bool keep_alive = false;
  // Whether every byte of the announced body has been taken off the connection; only then is
  // the next byte the start of the next request. True from the start for an empty body.
  bool body_read = false;
  // Out: the answer went whole and the connection waits for the next request.
  bool reusable = false;
};

// Answers the request (and, for an event stream, serves it until it ends).
void route_request(RequestContext& context);

// Sends a whole answer, then either keeps the connection for the next request (when the
// context allows it and the body was read) or ends it politely.
void send_answer(RequestContext& context, int status, std::string_view content_type,
                 std::string_view body, const HeaderFields& extra = {});

// Sends a whole answer and ends the connection politely.
void send_and_finish(Connection& connection, const std::string& bytes, double timeout_s);

// {"ok": false, "error": text}, as JSON text.
std::string error_json(std::string_view text);

// The JSON text of a bridge call's answer; an answer that cannot be written as JSON becomes a
// failure that says so.
std::string bridge_reply_json(std::string_view method, const BridgeAnswer& answer);

}  // namespace quorix::browser
