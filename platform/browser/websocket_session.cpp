#include "platform/browser/websocket_session.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/browser/http_request.h"
#include "platform/browser/http_response.h"
#include "platform/browser/loopback_host.h"
#include "platform/browser/sha1.h"
#include "platform/browser/websocket_frame.h"
#include "support/base64.h"
#include "support/json.h"
#include "support/json_file.h"

namespace quorix::browser {

namespace {

constexpr std::string_view HANDSHAKE_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t KEY_BYTES = 16;
// How long, and for how many bytes, a closed socket waits for the client's own close.
constexpr double CLOSE_LINGER_S = 1.0;
constexpr std::size_t CLOSE_LINGER_BYTES = 64 * 1024;
constexpr std::size_t READ_BYTES = 16 * 1024;

// Whether a comma-separated header value (any field of that name) holds `token`, ignoring
// case and blanks.
bool header_has_token(const HttpRequest& request, std::string_view lower_name,
                      std::string_view lower_token) {
  for (const auto& [name, value] : request.headers) {
    if (name != lower_name) continue;
    const std::string lower = ascii_lower(value);
    std::size_t start = 0;
    while (start <= lower.size()) {
      std::size_t end = lower.find(',', start);
      if (end == std::string::npos) end = lower.size();
      std::string_view item = std::string_view(lower).substr(start, end - start);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item == lower_token) return true;
      start = end + 1;
    }
  }
  return false;
}

std::string call_error(const Json& id, std::string_view text) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["ok"] = false;
  reply["error"] = std::string(text);
  return reply.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// One call message, checked. `id` is null when the message has none that can be echoed.
struct CallMessage {
  Json id;
  std::string method;
  Json args = Json::array();
  std::string error;  // not empty: refused, answer with it
};

CallMessage read_call(std::string_view text) {
  CallMessage call;
  Json body;
  try {
    // A key given twice would let the last one win unseen: refused, as for a POSTed call.
    body = parse_json_text(std::string(text), JsonKeys::Unique);
  } catch (const std::exception& e) {
    call.error = std::string("Message mal formé : ") + e.what();
    return call;
  }
  if (!body.is_object()) {
    call.error = "Message mal formé : un objet était attendu";
    return call;
  }
  const auto id = body.find("id");
  if (id == body.end() || !(id->is_number_integer() || id->is_string())) {
    call.error = "Message mal formé : « id » manquant";
    return call;
  }
  call.id = *id;
  const auto method = body.find("method");
  if (method == body.end() || !method->is_string()) {
    call.error = "Message mal formé : « method » manquant";
    return call;
  }
  call.method = method->get<std::string>();
  const auto args = body.find("args");
  if (args != body.end() && !args->is_null()) {
    if (!args->is_array()) {
      call.error = "Message mal formé : « args » n'est pas une liste";
      return call;
    }
    call.args = *args;
  }
  return call;
}

BridgeAnswer run_call(const BridgeHandler& bridge, const CallMessage& call) {
  if (!bridge) return BridgeAnswer{false, Json(), "Aucun contrôleur ne répond"};
  try {
    return bridge(call.method, call.args);
  } catch (const std::exception& e) {
    return BridgeAnswer{false, Json(), e.what()};
  } catch (...) {
    return BridgeAnswer{false, Json(), "Erreur inconnue dans « " + call.method + " »"};
  }
}

// The answer with the call's id in front: {"id": n, "ok": ..., ...}.
std::string call_reply(const Json& id, std::string_view method, const BridgeAnswer& answer) {
  const std::string body = bridge_reply_json(method, answer);
  // bridge_reply_json writes an object that starts with "{"; the id goes first inside it.
  return "{\"id\": " + id.dump(-1, ' ', true, Json::error_handler_t::replace) + ", " +
         body.substr(1);
}

// One open socket: the reading thread (the connection's) and the threads of its calls.
class Session {
 public:
  Session(RequestContext& context)
      : connection_(context.connection),
        bridge_(context.bridge),
        send_timeout_s_(context.options.io_timeout_s),
        ping_interval_s_(std::max(context.options.ping_interval_s, 0.05)),
        max_calls_(static_cast<std::size_t>(std::max(context.options.socket_max_calls, 1))),
        reader_(std::max<std::size_t>(context.options.socket_message_limit_bytes, 1)) {}

  ~Session() { join_calls(true); }

  void run(std::string_view first_bytes) {
    if (!first_bytes.empty()) reader_.feed(first_bytes);
    std::string chunk(READ_BYTES, '\0');
    while (true) {
      if (!take_messages()) break;
      const long got = connection_->receive(chunk.data(), chunk.size(), ping_interval_s_);
      if (got == 0) break;  // gone, or the host shut the connection down
      if (got < 0) {
        // A kept socket may stay silent for hours; a ping now and then finds one whose
        // peer vanished without a word.
        if (!send(ws_frame(WsOpcode::Ping, {}))) break;
        continue;
      }
      reader_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    close_sending();
    connection_->shutdown();
  }

 private:
  struct Call {
    std::thread thread;
    bool done = false;
  };

  // Acts on every whole message read so far. False once the socket is over.
  bool take_messages() {
    while (auto message = reader_.next()) {
      switch (message->opcode) {
        case WsOpcode::Text:
          dispatch(message->payload);
          break;
        case WsOpcode::Ping:
          if (!send(ws_frame(WsOpcode::Pong, message->payload))) return false;
          break;
        case WsOpcode::Close: {
          const WsCloseInfo info = ws_read_close(message->payload);
          if (info.fault) {
            close_with(*info.fault);
          } else {
            close_with(info.code.value_or(WS_CLOSE_NORMAL));
          }
          return false;
        }
        default:  // an unasked pong: nothing to do
          break;
      }
    }
    if (const auto code = reader_.failure()) {
      close_with(*code);
      return false;
    }
    return !broken_;
  }

  void dispatch(std::string_view text) {
    auto call = std::make_shared<CallMessage>(read_call(text));
    if (!call->error.empty()) {
      send(ws_frame(WsOpcode::Text, call_error(call->id, call->error)));
      return;
    }
    std::unique_lock lock(calls_mutex_);
    reap_locked();
    // Too many calls at once: this thread stops reading until one ends, so the page's
    // next calls wait in the socket rather than in memory here.
    calls_done_.wait(lock, [&] { return running_ < max_calls_; });
    auto& slot = calls_.emplace_back();
    ++running_;
    try {
      slot.thread = std::thread([this, call, &slot] {
        BridgeAnswer answer = run_call(bridge_, *call);
        send(ws_frame(WsOpcode::Text, call_reply(call->id, call->method, answer)));
        std::lock_guard done_lock(calls_mutex_);
        slot.done = true;
        --running_;
        calls_done_.notify_all();
      });
    } catch (const std::exception&) {
      calls_.pop_back();
      --running_;
      lock.unlock();
      send(ws_frame(WsOpcode::Text, call_error(call->id, "Le programme est surchargé")));
    }
  }

  void reap_locked() {
    for (auto it = calls_.begin(); it != calls_.end();) {
      if (it->done) {
        it->thread.join();
        it = calls_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void join_calls(bool all) {
    std::list<Call> finished;
    {
      std::lock_guard lock(calls_mutex_);
      if (!all) {
        reap_locked();
        return;
      }
      finished.splice(finished.end(), calls_);
    }
    for (auto& call : finished) {
      if (call.thread.joinable()) call.thread.join();
    }
  }

  // Sends one frame unless the socket's close has gone (nothing may follow it). A failed
  // send ends the socket: a frame cut in the middle leaves the stream unreadable.
  bool send(const std::string& frame) {
    std::lock_guard lock(send_mutex_);
    if (closed_ || broken_) return false;
    if (!connection_->send_all(frame, send_timeout_s_)) {
      broken_ = true;
      connection_->shutdown();
      return false;
    }
    return true;
  }

  // Sends the close frame (answering the peer's or starting the close), then lets the peer
  // read it before the connection goes.
  void close_with(std::uint16_t code) {
    {
      std::lock_guard lock(send_mutex_);
      if (closed_ || broken_) return;
      closed_ = true;
      if (!connection_->send_all(ws_close_frame(code), send_timeout_s_)) return;
    }
    connection_->finish(CLOSE_LINGER_S, CLOSE_LINGER_BYTES);
  }

  void close_sending() {
    std::lock_guard lock(send_mutex_);
    closed_ = true;
  }

  const std::shared_ptr<Connection> connection_;
  const BridgeHandler& bridge_;
  const double send_timeout_s_;
  const double ping_interval_s_;
  const std::size_t max_calls_;
  WsFrameReader reader_;  // the reading thread's only

  std::mutex send_mutex_;
  bool closed_ = false;  // the close frame went (or the socket is over): send nothing more
  bool broken_ = false;  // a send failed

  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  std::list<Call> calls_;
  std::size_t running_ = 0;
};

void refuse(RequestContext& context, int status, std::string_view text,
            const HeaderFields& extra = {}) {
  send_answer(context, status, TEXT_TYPE, std::string(text) + "\n", extra);
}

}  // namespace

std::string websocket_accept_key(std::string_view client_key) {
  const Sha1Digest digest = sha1(std::string(client_key) + std::string(HANDSHAKE_GUID));
  return base64_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void serve_websocket(RequestContext& context) {
  const HttpRequest& request = context.request;
  // The host refused a foreign Origin already; a browser always names one on a socket, so a
  // socket without it does not come from a page of this server.
  if (!request.header("origin")) {
    refuse(context, 403, "Origine absente");
    return;
  }
  if (request.version != "HTTP/1.1" || !header_has_token(request, "upgrade", "websocket") ||
      !header_has_token(request, "connection", "upgrade")) {
    refuse(context, 400, "Demande de WebSocket attendue");
    return;
  }
  if (request.header_count("sec-websocket-version") != 1 ||
      request.header("sec-websocket-version") != "13") {
    refuse(context, 426, "Version de WebSocket non prise en charge",
           {{"Sec-WebSocket-Version", "13"}});
    return;
  }
  const auto key = request.header("sec-websocket-key");
  const auto key_bytes =
      key && request.header_count("sec-websocket-key") == 1 ? base64_decode(*key) : std::nullopt;
  if (!key_bytes || key_bytes->size() != KEY_BYTES) {
    refuse(context, 400, "Clé de WebSocket absente ou fausse");
    return;
  }
  const BodyLength length = request_body_length(context.request);
  if (length.error || length.bytes != 0) {
    refuse(context, 400, "Une demande de WebSocket n'a pas de corps");
    return;
  }
  const std::string head =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      websocket_accept_key(*key) + "\r\n\r\n";
  // From here the connection is the socket's and ends with it.
  context.reusable = false;
  if (!context.connection->send_all(head, context.options.io_timeout_s)) return;
  Session session(context);
  session.run(context.body_start);
}

}  // namespace quorix::browser
