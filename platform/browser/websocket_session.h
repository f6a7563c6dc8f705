#pragma once
// Page calls over a WebSocket (GET /api/socket): a page keeps one socket open and sends its
// calls on it, which costs the browser far less per call than a request does. Each text
// message {"id": n, "method": "...", "args": [...]} is answered by {"id": n, "ok": true,
// "value": ...} or {"id": n, "ok": false, "error": "..."}.
//
// Calls run at once on threads of the socket's own (a bounded number at a time), so a call
// that waits long (a file dialog) holds back none of the page's other calls; their answers
// leave in the order they finish.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/browser/loopback_routes.h"

namespace quorix::browser {

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string websocket_accept_key(std::string_view client_key);

// Checks the upgrade request (the host has checked Host, Origin and token already), answers
// it, and serves the socket until either side closes it or the host stops.
void serve_websocket(RequestContext& context);

}  // namespace quorix::browser
