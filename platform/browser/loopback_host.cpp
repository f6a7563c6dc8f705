#include "platform/browser/loopback_host.h"

#include <chrono>

#include "platform/browser/gui_files.h"
#include "platform/browser/http_request.h"
#include "platform/browser/http_response.h"
#include "platform/browser/loopback_routes.h"
#include "platform/browser/page_hub.h"
#include "platform/browser/socket_io.h"

namespace quorix {

using namespace browser;

namespace {

constexpr std::size_t TOKEN_BYTES = 32;
constexpr double RUN_TICK_S = 1.0;  // how often the loop looks for finished work and old files
constexpr double ACCEPT_RETRY_S = 0.1;
// A connection that has sent nothing for this long may be closed to make room.
constexpr double UNPROVEN_SILENCE_S = 1.0;
// The pages' own address: "/t/<token>/" and the folder's files below it.
constexpr std::string_view TOKEN_PATH_PREFIX = "/t/";

std::int64_t steady_ns() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Where the end of a request head is: the offset of the blank line and its length.
std::pair<std::size_t, std::size_t> find_head_end(const std::string& buffer, std::size_t from) {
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
  if (!options_.clock) own_clock_ = std::make_unique<SystemClock>();
  Clock& clock = options_.clock ? *options_.clock : *own_clock_;
  gui_ = std::make_unique<GuiFiles>(gui_dir);
  hub_ = std::make_shared<PageHub>(std::move(temp_dir), clock, options_.keep_files_s,
                                   options_.dialog_timeout_s);
  token_ = random_hex(TOKEN_BYTES);
  wake_ = std::make_unique<WakeSignal>();
  listener_ = std::make_unique<UniqueSocket>(listen_loopback(options_.port, port_));
}

LoopbackHost::~LoopbackHost() {
  quit_requested_ = true;
  stop_serving();
  hub_->stop();
}

std::string LoopbackHost::panel_address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(TOKEN_PATH_PREFIX) + token_ +
         "/";
}

std::string LoopbackHost::overlay_address() const {
  return panel_address() + "overlay.html";
}

std::shared_ptr<WebViewWindow> LoopbackHost::create_window_impl(const WindowOptions& options,
                                                                WindowEvents events) {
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
    const int ready = wait_readable(listener_->get(), wake_->handle(), RUN_TICK_S);
    if ((ready & 2) != 0) wake_->drain();
    if (quit_requested_) break;
    if ((ready & 1) != 0) {
      UniqueSocket socket = accept_connection(listener_->get());
      if (socket.valid()) {
        try {
          start_worker(std::move(socket));
        } catch (const std::exception&) {
          // No thread to serve it (the system is out of them): this connection is dropped.
        }
      } else {
        // Out of descriptors: the waiting connection stays readable, so pause instead of
        // spinning until one is freed.
        wait_readable(wake_->handle(), wake_->handle(), ACCEPT_RETRY_S);
      }
    }
    reap_workers(false);
    hub_->broker().sweep_expired();
  }
  stop_serving();
}

void LoopbackHost::quit_impl() {
  quit_requested_ = true;
  wake_->signal();
}

void LoopbackHost::start_worker(UniqueSocket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  std::lock_guard lock(workers_mutex_);
  std::size_t active = 0;
  std::size_t unproven = 0;
  for (const auto& worker : workers_) {
    if (worker->done || worker->state == WorkerState::Evicted || worker->evicted_unproven) continue;
    ++active;
    if (!worker->proven) ++unproven;
  }
  // The newcomer has not shown the token either. Connections that never do (a head sent a
  // byte at a time, reopened at every 408) keep to their share: the oldest of them goes.
  if (unproven >= static_cast<std::size_t>(std::max(options_.max_unproven_connections, 1)) &&
      evict_unproven_locked()) {
    --active;
  }
  // At the cap, a connection that has not shown the token goes first; then a kept connection
  // that only waits, which costs its browser nothing (it opens another), while a refused
  // newcomer is a failed page call.
  if (active >= static_cast<std::size_t>(std::max(options_.max_connections, 1)) &&
      !evict_unproven_locked() && !evict_idle_locked()) {
    connection->send_now(response(503, TEXT_TYPE, "Trop de connexions\n"));
    connection->shutdown();
    return;
  }
  auto worker = std::make_unique<Worker>();
  worker->connection = std::move(connection);
  worker->accepted_ns = steady_ns();
  Worker* raw = worker.get();
  workers_.push_back(std::move(worker));
  try {
    raw->thread = std::thread([this, raw] {
      try {
        serve(*raw);
      } catch (...) {
        // Out of memory or the like: this connection is lost, the server goes on.
      }
      raw->connection->shutdown();
      raw->done = true;
    });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

bool LoopbackHost::evict_unproven_locked() {
  const std::int64_t silent_since_ns =
      steady_ns() - static_cast<std::int64_t>(UNPROVEN_SILENCE_S * 1e9);
  Worker* oldest = nullptr;
  for (const auto& worker : workers_) {
    if (worker->done || worker->proven || worker->evicted_unproven ||
        worker->state == WorkerState::Evicted || !worker->awaiting_first_head) {
      continue;
    }
    if (!worker->first_head_begun && worker->accepted_ns > silent_since_ns) continue;
    if (!oldest || worker->accepted_ns < oldest->accepted_ns) oldest = worker.get();
  }
  if (!oldest) return false;
  oldest->evicted_unproven = true;
  oldest->connection->shutdown();
  return true;
}

std::size_t LoopbackHost::idle_connections() const {
  std::lock_guard lock(workers_mutex_);
  std::size_t idle = 0;
  for (const auto& worker : workers_) {
    if (!worker->done && worker->state == WorkerState::Idle) ++idle;
  }
  return idle;
}

bool LoopbackHost::evict_idle_locked() {
  while (true) {
    Worker* oldest = nullptr;
    for (const auto& worker : workers_) {
      if (worker->done || worker->state != WorkerState::Idle) continue;
      if (!oldest || worker->idle_since_ns < oldest->idle_since_ns) oldest = worker.get();
    }
    if (!oldest) return false;
    WorkerState expected = WorkerState::Idle;
    if (oldest->state.compare_exchange_strong(expected, WorkerState::Evicted)) {
      oldest->connection->shutdown();
      return true;
    }
    // Its next request came just now: it is busy again, look for another.
  }
}

void LoopbackHost::reap_workers(bool all) {
  std::list<std::unique_ptr<Worker>> finished;
  {
    std::lock_guard lock(workers_mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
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

void LoopbackHost::serve(Worker& worker) {
  Connection& connection = *worker.connection;
  const int max_requests = std::max(options_.max_requests_per_connection, 1);
  std::string buffer;  // what has come and is not used yet: the start of the next request
  char chunk[4096];
  for (int served = 0; served < max_requests; ++served) {
    if (served > 0 && buffer.empty()) {
      // Kept and waiting. Silence or a close here ends the connection without a word: no
      // request has begun.
      worker.idle_since_ns = steady_ns();
      worker.state = WorkerState::Idle;
      const long got = connection.receive(chunk, sizeof chunk, options_.keep_alive_timeout_s);
      WorkerState expected = WorkerState::Idle;
      const bool claimed = worker.state.compare_exchange_strong(expected, WorkerState::Busy);
      if (got <= 0 || !claimed) return;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    // The head's time runs from its first byte on a kept connection, from the accept on a
    // new one.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.header_timeout_s);
    std::size_t searched = 0;
    bool answered = false;
    while (!answered) {
      const auto [end, separator] = find_head_end(buffer, searched);
      if (end != std::string::npos) {
        if (end > options_.header_limit_bytes) break;
        const ParsedHead parsed = parse_request_head(std::string_view(buffer).substr(0, end));
        if (!parsed.request) {
          refuse(connection, parsed.error.status, parsed.error.reason, options_.io_timeout_s);
          return;
        }
        const bool keep_alive =
            client_keeps_connection(*parsed.request) && served + 1 < max_requests;
        auto rest = handle(worker, *parsed.request, buffer.substr(end + separator), keep_alive);
        if (!rest) return;
        buffer = std::move(*rest);
        answered = true;
        continue;
      }
      if (buffer.size() > options_.header_limit_bytes) break;
      searched = buffer.size() > 3 ? buffer.size() - 3 : 0;
      const double left_s =
          std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      if (served == 0) {
        if (!buffer.empty()) worker.first_head_begun = true;
        worker.awaiting_first_head = true;
      }
      const long got = left_s > 0.0 ? connection.receive(chunk, sizeof chunk, left_s) : -1;
      worker.awaiting_first_head = false;
      if (got == 0) return;
      if (got < 0) {
        refuse(connection, 408, "Requête trop lente", options_.io_timeout_s);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    if (!answered) {
      refuse(connection, 431, "En-têtes trop grands", options_.io_timeout_s);
      return;
    }
  }
}

std::optional<std::string> LoopbackHost::handle(Worker& worker, const HttpRequest& request,
                                                std::string body_start, bool keep_alive) {
  const std::shared_ptr<Connection>& connection = worker.connection;
  // Every request passes every check, the first on its connection or the hundredth: what the
  // connection carried before proves nothing about this one.
  const BodyLength length = request_body_length(request);
  RequestContext context{connection, request, std::string(), std::move(body_start),
                         false,      token_,  options_,      *hub_,
                         *gui_,      bridge()};
  // A body of unknown extent leaves no way to find where the next request starts.
  context.keep_alive = keep_alive && !length.error;
  context.body_read = !length.error && length.bytes == 0;
  const auto next = [&]() -> std::optional<std::string> {
    if (!context.reusable) return std::nullopt;
    const std::string& rest = context.body_start;
    if (rest.size() <= length.bytes) return std::string();
    return rest.substr(static_cast<std::size_t>(length.bytes));
  };
  const auto refuse_request = [&](int status, std::string_view text) {
    send_answer(context, status, TEXT_TYPE, std::string(text) + "\n");
    return next();
  };
  // Another name for this server (a rebound DNS name, a proxy) is not this server.
  const std::string port = std::to_string(port_);
  const auto host = request.header("host");
  if (request.header_count("host") != 1 || !host) {
    return refuse_request(400, "En-tête Host manquant");
  }
  const std::string host_name = ascii_lower(*host);
  if (host_name != "127.0.0.1:" + port && host_name != "localhost:" + port) {
    return refuse_request(421, "Hôte inconnu");
  }
  // A page of another site may send requests here; the browser tells where they come from.
  if (const auto origin = request.header("origin")) {
    const std::string from = ascii_lower(*origin);
    if (from != "http://127.0.0.1:" + port && from != "http://localhost:" + port) {
      return refuse_request(403, "Origine refusée");
    }
  }
  const auto matches = [&](const std::optional<std::string>& given) {
    return given && constant_time_equal(*given, token_);
  };
  // The token: the first segment after "/t/" (the pages' address), the query or the header.
  // A cookie is never looked at (see the header).
  std::string_view path = request.path;
  bool in_path = false;
  if (path.substr(0, TOKEN_PATH_PREFIX.size()) == TOKEN_PATH_PREFIX) {
    const std::size_t end = path.find('/', TOKEN_PATH_PREFIX.size());
    const std::string_view segment = path.substr(
        TOKEN_PATH_PREFIX.size(),
        end == std::string_view::npos ? std::string_view::npos : end - TOKEN_PATH_PREFIX.size());
    if (constant_time_equal(segment, token_)) {
      if (end == std::string_view::npos) {
        // The pages' folder named without its final slash: its files would not resolve.
        worker.proven = true;
        send_answer(context, 303, TEXT_TYPE, "",
                    {{"Location", std::string(TOKEN_PATH_PREFIX) + token_ + "/"}});
        return next();
      }
      in_path = true;
      path = path.substr(end);
    }
  }
  const bool in_query = matches(query_param(request.query, "token"));
  const bool allowed = in_path || in_query || matches(request.header("x-quorix-token"));
  if (!allowed) return refuse_request(403, "Jeton absent ou faux");
  worker.proven = true;
  const auto decoded = percent_decode(path, false);
  if (!decoded) return refuse_request(400, "Chemin mal encodé");
  context.token_in_query = in_query && !in_path;
  context.decoded_path = *decoded;
  route_request(context);
  return next();
}

}  // namespace quorix
