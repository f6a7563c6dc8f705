/*
 * Serves the program's pages over HTTP on the loopback interface. run_impl() accepts connections
 * and hands them to worker threads, where serve() reads the request head, handle() checks Host,
 * Origin and token, and route_request() answers. Workers share the hub, the page files and the
 * token; workers_mutex_ guards the list of workers, which the accept loop also clears of finished
 * ones. quit_impl() merely raises a flag and wakes that loop, which then stops the workers itself.
 */
#include "platform/linux/browser/loopback_host.h"

#include <chrono>

#include "platform/linux/browser/gui_files.h"
#include "platform/linux/browser/http_request.h"
#include "platform/linux/browser/http_response.h"
#include "platform/linux/browser/loopback_routes.h"
#include "platform/linux/browser/page_hub.h"
#include "platform/linux/browser/socket_io.h"

namespace quorix {

using namespace browser;

namespace {

constexpr std::size_t TOKEN_BYTES = 32;
constexpr double RUN_TICK_S = 1.0;  // how often the loop looks for finished work and old files
constexpr double ACCEPT_RETRY_S = 0.1;
constexpr std::string_view TEXT_TYPE = "text/plain; charset=utf-8";

// Changes ASCII letters only, whatever the locale, so that host names and origins compare without
// regard to case.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Where the end of a request head is: the offset of the blank line and its length.
std::pair<std::size_t, std::size_t> find_head_end(const std::string& buffer, std::size_t from) {
  // Both line-ending styles are accepted and the earlier blank line wins, so a blank line inside
  // the body is not taken for the end of the head.
  const std::size_t crlf = buffer.find("\r\n\r\n", from);
  const std::size_t lf = buffer.find("\n\n", from);
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return {crlf, 4};
  if (lf != std::string::npos) return {lf, 2};
  return {std::string::npos, 0};
}

void refuse(Connection& connection, int status, std::string_view text, double timeout_s) {
  send_and_finish(connection, response(status, TEXT_TYPE, std::string(text) + "\n"), timeout_s);
}

}  // namespace

LoopbackHost::LoopbackHost(std::filesystem::path gui_dir, std::filesystem::path temp_dir,
                           LoopbackHostOptions options)
    : options_(options) {
  // A clock given in the options is borrowed and must outlive this object; otherwise one is
  // created and owned here.
  if (!options_.clock) own_clock_ = std::make_unique<SystemClock>();
  Clock& clock = options_.clock ? *options_.clock : *own_clock_;
  gui_ = std::make_unique<GuiFiles>(gui_dir);
  hub_ = std::make_shared<PageHub>(std::move(temp_dir), clock, options_.keep_files_s,
                                   options_.dialog_timeout_s);
  token_ = random_hex(TOKEN_BYTES);
  wake_ = std::make_unique<WakeSignal>();
  listen_fd_ = std::make_unique<UniqueFd>(listen_loopback(options_.port, port_));
}

// Workers hold references to the hub and to this object, so they are joined before the hub is
// stopped and the members go away.
LoopbackHost::~LoopbackHost() {
  quit_requested_ = true;
  stop_serving();
  hub_->stop();
}

std::string LoopbackHost::panel_address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string LoopbackHost::overlay_address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/overlay.html?token=" + token_;
}

std::shared_ptr<WebViewWindow> LoopbackHost::create_window_impl(const WindowOptions& options,
                                                                WindowEvents events) {
  // An unknown page is reported here, before any window is registered with the hub.
  if (!gui_->page(options.page)) {
    throw std::runtime_error("Page introuvable dans le dossier des pages : « " + options.page +
                             " »");
  }
  auto window = std::make_shared<LoopbackWindow>(hub_, options, std::move(events));
  hub_->add_window(window);
  return window;
}

void LoopbackHost::run_impl() {
  while (!quit_requested_) {
    // Bit 1 of the result stands for the listening socket, bit 2 for the wake signal. With
    // neither, the wait ends after a tick so that the clean-up below still runs.
    const int ready = wait_readable(listen_fd_->get(), wake_->fd(), RUN_TICK_S);
    if ((ready & 2) != 0) wake_->drain();
    // Checked again after the wait, so that a quit request does not let one more connection in.
    if (quit_requested_) break;
    if ((ready & 1) != 0) {
      UniqueFd fd = accept_connection(listen_fd_->get());
      if (fd.valid()) {
        try {
          start_worker(std::move(fd));
        } catch (const std::exception&) {
          // No thread to serve it (the system is out of them): this connection is dropped.
        }
      } else {
        // Out of descriptors: the waiting connection stays readable, so pause instead of
        // spinning until one is freed.
        wait_readable(wake_->fd(), wake_->fd(), ACCEPT_RETRY_S);
      }
    }
    reap_workers(false);
    hub_->broker().sweep_expired();
  }
  stop_serving();
}

void LoopbackHost::quit_impl() {
  // The flag is set before the signal: in the other order the loop could wake, find it still false
  // and go back to waiting.
  quit_requested_ = true;
  wake_->signal();
}

void LoopbackHost::start_worker(UniqueFd fd) {
  auto connection = std::make_shared<Connection>(std::move(fd));
  std::lock_guard lock(workers_mutex_);
  std::size_t active = 0;
  for (const auto& worker : workers_) {
    // A worker that has finished but is not yet joined does not use up a place.
    if (!worker->done) ++active;
  }
  // A limit of zero or less is treated as 1, so the server can still answer.
  if (active >= static_cast<std::size_t>(std::max(options_.max_connections, 1))) {
    connection->send_now(response(503, TEXT_TYPE, "Trop de connexions\n"));
    connection->shutdown();
    return;
  }
  auto worker = std::make_unique<Worker>();
  worker->connection = std::move(connection);
  // The list holds pointers, so this address stays valid for the thread even when the entry is
  // spliced into another list.
  Worker* raw = worker.get();
  // Listed before its thread starts, so a running worker can always be found and joined.
  workers_.push_back(std::move(worker));
  try {
    raw->thread = std::thread([this, raw] {
      try {
        serve(raw->connection);
      } catch (...) {
        // Out of memory or the like: this connection is lost, the server goes on.
        raw->connection->shutdown();
      }
      // Set last, after the connection has been dealt with, so joining a worker marked done hardly
      // waits.
      raw->done = true;
    });
  } catch (...) {
    // The lock has been held since the entry was added, so the last one is still this worker.
    workers_.pop_back();
    throw;
  }
}

// Moves workers out of the list under the lock, then joins them without it, so a slow one does not
// keep the mutex. With all set, connections are shut down first to release threads blocked on
// them; otherwise only finished workers are taken.
void LoopbackHost::reap_workers(bool all) {
  std::list<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard lock(workers_mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Taken before the splice, after which the iterator would walk the other list.
      auto next = std::next(it);
      if (all) (*it)->connection->shutdown();
      if (all || (*it)->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (auto& worker : finished) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void LoopbackHost::stop_serving() {
  // Dialogs first: a page call waiting on one holds its connection's thread.
  hub_->broker().cancel_all();
  reap_workers(true);
}

void LoopbackHost::serve(const std::shared_ptr<Connection>& connection) {
  // One deadline covers the whole head: each wait gets only the time left, so a client sending a
  // byte at a time cannot prolong it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.header_timeout_s);
  std::string buffer;
  char chunk[4096];
  std::size_t searched = 0;
  while (true) {
    const auto [end, separator] = find_head_end(buffer, searched);
    if (end != std::string::npos) {
      if (end > options_.header_limit_bytes) break;
      const ParsedHead parsed = parse_request_head(std::string_view(buffer).substr(0, end));
      if (!parsed.request) {
        refuse(*connection, parsed.error.status, parsed.error.reason, options_.io_timeout_s);
        return;
      }
      // Bytes read past the blank line already belong to the body. With the head ending at 50 and
      // a four-byte separator, the body starts at 54.
      handle(connection, *parsed.request, buffer.substr(end + separator));
      return;
    }
    if (buffer.size() > options_.header_limit_bytes) break;
    // A separator may be split between two reads, so the last three bytes are searched again:
    // after 100 bytes ending in "\r\n\r", the next search starts at 97 and finds it once "\n"
    // arrives.
    searched = buffer.size() > 3 ? buffer.size() - 3 : 0;
    const double left_s =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    const long got = left_s > 0.0 ? connection->receive(chunk, sizeof chunk, left_s) : -1;
    // Zero ends the exchange without an answer, while a negative result, or no time left, is
    // answered with 408.
    if (got == 0) return;
    if (got < 0) {
      refuse(*connection, 408, "Requête trop lente", options_.io_timeout_s);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  refuse(*connection, 431, "En-têtes trop grands", options_.io_timeout_s);
}

// Runs the checks from the cheapest to the path decoding, each refusal ending the request, so that
// routes only see requests that passed them all.
void LoopbackHost::handle(const std::shared_ptr<Connection>& connection, const HttpRequest& request,
                          std::string body_start) {
  const double timeout_s = options_.io_timeout_s;
  // Another name for this server (a rebound DNS name, a proxy) is not this server.
  const std::string port = std::to_string(port_);
  const auto host = request.header("host");
  // A repeated Host header is refused too, since it would be unclear which one to believe.
  if (request.header_count("host") != 1 || !host) {
    refuse(*connection, 400, "En-tête Host manquant", timeout_s);
    return;
  }
  const std::string host_name = ascii_lower(*host);
  // The port is part of the match: on port 8080, "LOCALHOST:8080" passes but a bare "localhost"
  // gets 421.
  if (host_name != "127.0.0.1:" + port && host_name != "localhost:" + port) {
    refuse(*connection, 421, "Hôte inconnu", timeout_s);
    return;
  }
  // A page of another site may send requests here; the browser tells where they come from.
  if (const auto origin = request.header("origin")) {
    const std::string from = ascii_lower(*origin);
    if (from != "http://127.0.0.1:" + port && from != "http://localhost:" + port) {
      refuse(*connection, 403, "Origine refusée", timeout_s);
      return;
    }
  }
  const auto matches = [&](const std::optional<std::string>& given) {
    return given && constant_time_equal(*given, token_);
  };
  // Kept apart from the overall verdict because the routes are also told whether the token came in
  // the address.
  const bool in_query = matches(query_param(request.query, "token"));
  bool allowed = in_query || matches(request.header("x-quorix-token"));
  // Goes through every header because cookies may be spread over several; one matching token is
  // enough.
  for (const auto& [name, value] : request.headers) {
    if (name == "cookie" && matches(cookie_value(value, "quorix_token"))) allowed = true;
  }
  if (!allowed) {
    refuse(*connection, 403, "Jeton absent ou faux", timeout_s);
    return;
  }
  const auto decoded = percent_decode(request.path, false);
  if (!decoded) {
    refuse(*connection, 400, "Chemin mal encodé", timeout_s);
    return;
  }
  // The context mostly holds references, to the request and to members of this object, so it must
  // not be kept after route_request() returns.
  RequestContext context{connection, request, *decoded, std::move(body_start),
                         in_query,   token_,  options_, *hub_,
                         *gui_,      bridge()};
  route_request(context);
}

}  // namespace quorix
