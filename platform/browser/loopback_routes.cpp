/*
 * Answers one HTTP request by its method and decoded path: page files, calls to the bridge, an
 * event stream, a socket, and the file dialog exchanges. route_request picks a handler, and the
 * handlers share the RequestContext, which brings the connection in and takes the outcome back in
 * `reusable`. Bodies go through read_body, which sets `body_read`; the answer then uses that flag
 * to choose between keeping the connection and closing it, so a body that is not empty has to be
 * read before its answer is built. Dialog state lives in the hub's broker, reached by dialog id.
 */
#include "platform/browser/loopback_routes.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/browser/http_response.h"
#include "platform/browser/loopback_host.h"
#include "platform/browser/sse_stream.h"
#include "platform/browser/websocket_session.h"
#include "support/json.h"
#include "support/json_file.h"

namespace quorix::browser {

namespace {

constexpr double LINGER_S = 1.0;
constexpr std::size_t LINGER_BYTES = 1024 * 1024;
// Largest piece moved at once, so sending a download or receiving an upload needs one buffer of
// 65,536 bytes whatever the file's size.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr double STREAM_CHECK_S = 1.0;
constexpr std::string_view JSON_TYPE = "application/json; charset=utf-8";

void send_json(RequestContext& context, int status, const std::string& json) {
  send_answer(context, status, JSON_TYPE, json);
}

void send_not_found(RequestContext& context) {
  send_answer(context, 404, TEXT_TYPE, "Introuvable\n");
}

// Both conditions are needed: with body bytes still unread on the connection, the next request
// would be parsed from the middle of this body.
Persistence persistence_of(const RequestContext& context) {
  return context.keep_alive && context.body_read ? Persistence::KeepAlive : Persistence::Close;
}

// Reads the body's `length` bytes (the first ones may have come with the head) into `sink`.
// False when the peer stops sending or goes, or when `sink` refuses.
bool read_body(RequestContext& context, std::uint64_t length,
               const std::function<bool(std::string_view)>& sink) {
  std::string_view start = context.body_start;
  // Bytes past `length` are not part of this body. The cut also keeps the unsigned subtraction
  // below from wrapping round.
  if (start.size() > length) start = start.substr(0, static_cast<std::size_t>(length));
  if (!start.empty() && !sink(start)) return false;
  std::uint64_t left = length - start.size();
  std::string buffer(CHUNK_BYTES, '\0');
  while (left > 0) {
    // Asks for no more than the body has left, so no byte of a following request is taken. With a
    // length of 150,000 and 10,000 bytes in `body_start`, full reads take 65,536, 65,536 and
    // 8,928.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK_BYTES));
    const long got = context.connection->receive(buffer.data(), want, context.options.io_timeout_s);
    if (got <= 0) return false;
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  context.body_read = true;
  return true;
}

// A small JSON body: the parsed document, or nothing once an answer has been sent.
std::optional<Json> read_json_body(RequestContext& context) {
  const BodyLength length = request_body_length(context.request);
  if (length.error) {
    send_json(context, length.error->status, error_json(length.error->reason));
    return std::nullopt;
  }
  // Checked before the reserve, so an announced length cannot make the host allocate more than the
  // limit. The body stays unread, which makes send_answer close the connection.
  if (length.bytes > context.options.call_body_limit_bytes) {
    send_json(context, 413, error_json("Requête trop grande"));
    return std::nullopt;
  }
  std::string body;
  body.reserve(static_cast<std::size_t>(length.bytes));
  if (!read_body(context, length.bytes, [&](std::string_view bytes) {
        body.append(bytes);
        return true;
      })) {
    send_json(context, 400, error_json("Requête incomplète"));
    return std::nullopt;
  }
  try {
    // A key given twice would let the last one win unseen ({"method": "get_state",
    // "method": "reset_application"}): nothing honest writes that, so it is refused.
    return parse_json_text(body, JsonKeys::Unique);
  } catch (const std::exception& e) {
    send_json(context, 400, error_json(std::string("Requête mal formée : ") + e.what()));
    return std::nullopt;
  }
}

// Looks through nested lists and objects, because dump does not throw on a discarded value: it
// writes text that is not JSON.
bool has_discarded(const Json& value) {
  if (value.is_discarded()) return true;
  if (value.is_structured()) {
    return std::any_of(value.begin(), value.end(),
                       [](const Json& item) { return has_discarded(item); });
  }
  return false;
}

// Loads the whole file before anything is sent, so a failed read can still become a 404.
void serve_file(RequestContext& context, const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const std::exception&) {
    send_not_found(context);
    return;
  }
  send_answer(context, 200, content_type_for(path), bytes);
}

// A page asked for by the earlier address form ("/?token=..."): the browser is sent to the
// page's address under "/t/<token>/", where the files the page links carry the token too.
bool redirect_to_token_path(RequestContext& context) {
  const std::string& path = context.decoded_path;
  if (!context.token_in_query) return false;
  // Only pages are redirected; a request such as "/api/events" with its token in the query goes on
  // to its route. When "/aide.html" resolves, the target is "/t/", the token, then "/aide.html".
  const bool page = path == "/" || (path.size() > 5 && path.ends_with(".html") &&
                                    context.gui.resolve(path).has_value());
  if (!page) return false;
  const std::string target = "/t/" + context.token + (path == "/" ? "/" : path);
  send_answer(context, 303, TEXT_TYPE, "", {{"Location", target}});
  return true;
}

// Once the request is well formed the status is 200, even when the bridge is absent, throws or
// reports a failure: the page has to read "ok" in the body.
void serve_call(RequestContext& context) {
  const auto body = read_json_body(context);
  if (!body) return;
  if (!body->is_object() || !body->contains("method") || !(*body)["method"].is_string()) {
    send_json(context, 400, error_json("Requête mal formée : « method » manquant"));
    return;
  }
  // A missing "args" and a null one both reach the bridge as an empty list.
  Json args = Json::array();
  if (body->contains("args") && !(*body)["args"].is_null()) {
    args = (*body)["args"];
    if (!args.is_array()) {
      send_json(context, 400, error_json("Requête mal formée : « args » n'est pas une liste"));
      return;
    }
  }
  const std::string method = (*body)["method"].get<std::string>();
  BridgeAnswer answer;
  if (!context.bridge) {
    answer = BridgeAnswer{false, Json(), "Aucun contrôleur ne répond"};
  } else {
    try {
      answer = context.bridge(method, args);
    } catch (const std::exception& e) {
      answer = BridgeAnswer{false, Json(), e.what()};
    } catch (...) {
      answer = BridgeAnswer{false, Json(), "Erreur inconnue dans « " + method + " »"};
    }
  }
  send_json(context, 200, bridge_reply_json(method, answer));
}

// Holds the calling thread for as long as the stream lives. `reusable` stays false after a stream,
// so the connection is not offered for another request.
void serve_events(RequestContext& context) {
  const std::string page = query_param(context.request.query, "page").value_or("index.html");
  if (!context.gui.page(page)) {
    send_not_found(context);
    return;
  }
  SseLimits limits;
  limits.max_events = context.options.stream_queue_events;
  limits.max_bytes = context.options.stream_queue_bytes;
  limits.ping_interval_s = context.options.ping_interval_s;
  limits.send_timeout_s = context.options.io_timeout_s;
  const auto stream = std::make_shared<SseStream>(
      context.connection, limits, response_head(200, "text/event-stream", std::nullopt));
  // Registered before the head can reach the client: a page that sees its stream open gets
  // every push from then on. The loaded handler's pushes follow the head.
  const auto window = context.hub.attach_stream(page, stream);
  stream->start();
  // Without a window yet, the stream waits in the hub and add_window queues `loaded` for it later.
  if (window) window->fire_loaded();
  // The client says nothing on a stream; this thread only watches for it to go.
  char sink[512];
  while (true) {
    const long got = context.connection->receive(sink, sizeof sink, STREAM_CHECK_S);
    if (got == 0) break;
    // A negative result alone does not end the loop, since a quiet client is normal here; the
    // stream must have ended too. Bytes that arrive are ignored.
    if (got < 0 && stream->ended()) break;
  }
  stream->stop();
  // Lets the hub cancel the page's dialogs when no live stream remains; without it, run_dialog
  // could wait until its timeout for an answer nobody can give.
  context.hub.detach_stream(page, stream);
}

void send_answer_result(RequestContext& context, AnswerResult result) {
  switch (result) {
    case AnswerResult::Accepted:
      send_json(context, 200, R"({"ok": true})");
      return;
    case AnswerResult::UnknownId:
      send_json(context, 404, error_json("Dialogue inconnu ou déjà fermé"));
      return;
    case AnswerResult::Refused:
      send_json(context, 400, error_json("Réponse non valable pour ce dialogue"));
      return;
    case AnswerResult::Failed:
      send_json(context, 500, error_json("Impossible de préparer le fichier du dialogue"));
      return;
  }
}

void serve_dialog_answer(RequestContext& context) {
  const auto body = read_json_body(context);
  if (!body) return;
  if (!body->is_object() || !body->contains("id") || !(*body)["id"].is_string()) {
    send_json(context, 400, error_json("Réponse de dialogue sans « id »"));
    return;
  }
  const std::string id = (*body)["id"].get<std::string>();
  const Json& download = body->contains("download") ? (*body)["download"] : Json();
  // A true "download" wins and "paths" is not looked at; false or another type falls through to
  // "paths".
  if (download.is_boolean() && download.get<bool>()) {
    send_answer_result(context, context.hub.broker().answer_download(id));
    return;
  }
  if (!body->contains("paths")) {
    send_json(context, 400, error_json("Réponse de dialogue sans « paths »"));
    return;
  }
  const Json& paths = (*body)["paths"];
  std::optional<std::vector<std::string>> chosen;
  if (paths.is_array()) {
    std::vector<std::string> list;
    for (const Json& path : paths) {
      // One bad entry refuses the whole answer before the broker is asked, so a dialog never
      // receives part of a selection.
      if (!path.is_string() || path.get<std::string>().empty()) {
        send_json(context, 400, error_json("Chemin de dialogue non valable"));
        return;
      }
      list.push_back(path.get<std::string>());
    }
    // An empty list leaves `chosen` without a value, exactly as null does.
    if (!list.empty()) chosen = std::move(list);
  } else if (!paths.is_null()) {
    send_json(context, 400, error_json("Chemin de dialogue non valable"));
    return;
  }
  send_answer_result(context, context.hub.broker().answer_paths(id, chosen));
}

void serve_upload(RequestContext& context) {
  const auto id = query_param(context.request.query, "id");
  const std::string name = query_param(context.request.query, "name").value_or("");
  const BodyLength length = request_body_length(context.request);
  if (length.error) {
    send_json(context, length.error->status, error_json(length.error->reason));
    return;
  }
  if (length.bytes > context.options.upload_limit_bytes) {
    send_json(context, 413, error_json("Fichier trop grand"));
    return;
  }
  std::filesystem::path target;
  // Comes after the size check, so a file that is too large never begins an upload in the broker.
  // A missing "id" is treated as an unknown one.
  const AnswerResult begun =
      id ? context.hub.broker().begin_upload(*id, name, target) : AnswerResult::UnknownId;
  if (begun != AnswerResult::Accepted) {
    send_answer_result(context, begun);
    return;
  }
  bool stored = false;
  {
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    // If the file cannot be opened, read_body is not called and the error answer closes the
    // connection on any unread body. A body of zero bytes never calls the lambda and stores an
    // empty file.
    stored = file.is_open() && read_body(context, length.bytes, [&](std::string_view bytes) {
               file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
               return static_cast<bool>(file);
             });
    // Buffered bytes may be written only at close, so a full disk can show up here first; `fail()`
    // is read afterwards for that reason.
    file.close();
    stored = stored && !file.fail();
  }
  // Reports success and failure alike, after the file is closed and before the page is answered,
  // so a page that reads "ok" finds the broker already informed.
  context.hub.broker().end_upload(*id, stored);
  if (stored) {
    send_json(context, 200, R"({"ok": true})");
  } else {
    send_json(context, 500, error_json("Le fichier n'a pas pu être reçu"));
  }
}

// Fills the quoted `filename` parameter, where a quote would end the value early and a line break
// would end the header. It works on bytes, so "été.txt" in UTF-8 becomes "__t__.txt"; `filename*`
// carries the full name.
std::string ascii_file_name(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || c >= 0x7F || ch == '"' || ch == '\\') ? '_' : ch;
  }
  return out;
}

void serve_download(RequestContext& context) {
  const auto id = query_param(context.request.query, "id");
  std::optional<DownloadFile> file;
  // From here the entry is in this function's hands: each failure below gives it back with
  // return_download, and a complete send ends in remove_files.
  if (id) file = context.hub.broker().take_download(*id);
  if (!file) {
    send_not_found(context);
    return;
  }
  std::ifstream input(file->path, std::ios::binary);
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file->path, ec);
  if (!input.is_open() || ec) {
    context.hub.broker().return_download(std::move(*file));
    send_not_found(context);
    return;
  }
  const HeaderFields extra{
      {"Content-Disposition", "attachment; filename=\"" + ascii_file_name(file->name) +
                                  "\"; filename*=" + ext_value_encode(file->name)}};
  // Taken once, because the head announces it and the handling of the connection after the last
  // byte must agree with it.
  const Persistence persistence = persistence_of(context);
  bool sent = context.connection->send_all(
      response_head(200, "application/octet-stream", size, extra, persistence),
      context.options.io_timeout_s);
  std::string buffer(CHUNK_BYTES, '\0');
  std::uint64_t left = size;
  while (sent && left > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, CHUNK_BYTES));
    input.read(buffer.data(), want);
    const std::streamsize got = input.gcount();
    if (got <= 0) break;
    sent =
        context.connection->send_all(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                                     context.options.io_timeout_s);
    left -= static_cast<std::uint64_t>(got);
  }
  input.close();
  // A file of zero bytes skips the loop and counts as sent once its head has gone.
  if (sent && left == 0) {
    context.hub.broker().remove_files(file->id);
    if (persistence == Persistence::KeepAlive) {
      context.reusable = true;
    } else {
      context.connection->finish(LINGER_S, LINGER_BYTES);
    }
  } else {
    // The file changed size under us or the browser went: keep it for another try.
    context.hub.broker().return_download(std::move(*file));
    // The head has already promised `size` bytes, so no error answer can follow; cutting the
    // connection shows the browser that the file is incomplete.
    context.connection->shutdown();
  }
}

}  // namespace

void send_and_finish(Connection& connection, const std::string& bytes, double timeout_s) {
  if (connection.send_all(bytes, timeout_s)) connection.finish(LINGER_S, LINGER_BYTES);
}

void send_answer(RequestContext& context, int status, std::string_view content_type,
                 std::string_view body, const HeaderFields& extra) {
  const Persistence persistence = persistence_of(context);
  const std::string bytes = response(status, content_type, body, extra, persistence);
  if (!context.connection->send_all(bytes, context.options.io_timeout_s)) return;
  if (persistence == Persistence::KeepAlive) {
    context.reusable = true;
  } else {
    // The client may still be sending a body we never read: closing on it at once would
    // reset the connection under the answer.
    context.connection->finish(LINGER_S, LINGER_BYTES);
  }
}

std::string error_json(std::string_view text) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::string(text);
  return reply.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Uses `strict`, unlike error_json: invalid UTF-8 in the value throws and becomes a failure reply,
// so the page never gets a silently altered value.
std::string bridge_reply_json(std::string_view method, const BridgeAnswer& answer) {
  if (!answer.ok) return error_json(answer.error);
  try {
    if (has_discarded(answer.value)) throw std::invalid_argument("valeur indéfinie");
    Json reply = Json::object();
    reply["ok"] = true;
    reply["value"] = answer.value;
    return reply.dump(-1, ' ', true, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return error_json("La réponse de « " + std::string(method) +
                      " » ne peut pas être écrite en JSON : " + e.what());
  }
}

// The redirect is tried before the routes; otherwise a page would be served at an address its
// relative links cannot inherit the token from. A known path with the wrong method ends in the
// same 404 as an unknown one.
void route_request(RequestContext& context) {
  const std::string& method = context.request.method;
  const std::string& path = context.decoded_path;
  if (method == "GET") {
    if (redirect_to_token_path(context)) return;
    if (path == "/") {
      const auto page = context.gui.page("index.html");
      if (page) {
        serve_file(context, *page);
      } else {
        send_not_found(context);
      }
    } else if (path == "/api/events") {
      serve_events(context);
    } else if (path == "/api/socket") {
      serve_websocket(context);
    } else if (path == "/api/download") {
      serve_download(context);
    } else if (path.rfind("/api/", 0) == 0) {
      // Stops unknown names under "/api/" here, so they are never looked up among the page files.
      send_not_found(context);
    } else if (const auto file = context.gui.resolve(path)) {
      serve_file(context, *file);
    } else {
      send_not_found(context);
    }
    return;
  }
  if (method == "POST") {
    if (path == "/api/call") {
      serve_call(context);
    } else if (path == "/api/dialog") {
      serve_dialog_answer(context);
    } else if (path == "/api/upload") {
      serve_upload(context);
    } else {
      send_not_found(context);
    }
    return;
  }
  send_not_found(context);
}

}  // namespace quorix::browser
