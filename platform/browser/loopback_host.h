#pragma once
// The web-view host for a browser: the gui folder's pages are served on 127.0.0.1 to a
// browser that knows the run's token. Page calls arrive as POST requests, pushes leave
// through one event stream per open page, and file dialogs are answered by the page itself
// (a typed folder, an uploaded file, a downloaded file).
//
// The server is a door into the controller: it listens on the loopback address only, takes
// only requests that carry the token and name this server in their Host header, serves only
// its own paths and the folder's files, and bounds what any client may make it hold (header
// and body sizes, connections, time).
//
// The token travels in the address, never in a cookie. The pages live under "/t/<token>/", so
// the files they link relatively carry it in their path; the page script sends it in a header
// with its calls and in the query of its socket and event stream. A cookie would not do:
// cookies ignore ports and every port of 127.0.0.1 is one site for SameSite, so any other
// local server that the same browser visits would receive the token, and with it the bridge.
// An address reaches only the server it names.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/web_view.h"
#include "support/clock.h"

namespace quorix {

namespace browser {
class Connection;
class GuiFiles;
class PageHub;
class UniqueSocket;
class WakeSignal;
struct HttpRequest;
}  // namespace browser

struct LoopbackHostOptions {
  int port = 0;  // 0: any free port
  std::size_t header_limit_bytes = 16 * 1024;
  std::size_t call_body_limit_bytes = 1024 * 1024;
  std::uint64_t upload_limit_bytes = 512ULL * 1024 * 1024;
  // Connections served at once. Kept connections that wait for their next request count too,
  // but one of them (the longest idle) is closed to make room rather than a newcomer refused.
  int max_connections = 64;
  // Connections that have not shown the token yet (still sending their first request head):
  // a small share of their own, the oldest closed to make room for a newcomer, and the first
  // closed when the connections are at their cap. A page's connections show the token with
  // their first bytes; connections that never do cannot starve the page.
  int max_unproven_connections = 16;
  double header_timeout_s = 10.0;          // the whole request head must have come by then
  double keep_alive_timeout_s = 5.0;       // a kept connection silent that long is closed
  int max_requests_per_connection = 1000;  // the last one's answer closes the connection
  double io_timeout_s = 30.0;              // longest pause inside a body or a reply
  double dialog_timeout_s = 15.0 * 60.0;
  double keep_files_s = 15.0 * 60.0;  // uploaded and not downloaded files
  double ping_interval_s = 15.0;      // a silent event stream or call socket gets a ping then
  std::size_t socket_message_limit_bytes = 1024 * 1024;  // one call message on the socket
  int socket_max_calls = 16;  // calls of one socket running at once; more wait their turn
  std::size_t stream_queue_events = 4096;
  std::size_t stream_queue_bytes = 8 * 1024 * 1024;
  Clock* clock = nullptr;  // for the files' expiry; nullptr: the system clock
};

class LoopbackHost final : public WebViewHost {
 public:
  // Listens at once, so that the addresses are known before run(). Throws std::runtime_error
  // (French text) when the gui folder is missing or the port cannot be opened.
  LoopbackHost(std::filesystem::path gui_dir, std::filesystem::path temp_dir,
               LoopbackHostOptions options = {});
  ~LoopbackHost() override;
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  int port() const { return port_; }
  std::string token() const { return token_; }
  // "http://127.0.0.1:PORT/t/TOKEN/" and "http://127.0.0.1:PORT/t/TOKEN/overlay.html".
  std::string panel_address() const;
  std::string overlay_address() const;
  // Kept connections waiting for their next request right now (the ones a newcomer may take
  // the place of when the connections are at their cap).
  std::size_t idle_connections() const;

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override;
  void run_impl() override;
  void quit_impl() override;
  std::string description_impl() const override { return "navigateur"; }
  bool has_native_windows_impl() const override { return false; }

 private:
  // Busy: reading or answering a request. Idle: a kept connection waiting for the next one,
  // which the accept loop may take over (Idle -> Evicted) when the connections are at their
  // cap; the serving thread claims it back (Idle -> Busy) when a request comes. Whoever swaps
  // first wins, so a request is never cut off half-served.
  enum class WorkerState { Busy, Idle, Evicted };

  struct Worker {
    std::thread thread;
    std::shared_ptr<browser::Connection> connection;
    std::atomic<bool> done{false};
    std::atomic<WorkerState> state{WorkerState::Busy};
    std::atomic<std::int64_t> idle_since_ns{0};  // steady clock, while Idle
    std::int64_t accepted_ns = 0;                // steady clock
    // Set once a request of this connection has passed the token check; never cleared.
    std::atomic<bool> proven{false};
    // While the first request's head is awaited, and whether part of it has come: a page's
    // connection sends its head whole at once and is hardly ever found waiting, one that
    // trickles it (or sends nothing) is.
    std::atomic<bool> awaiting_first_head{false};
    std::atomic<bool> first_head_begun{false};
    bool evicted_unproven = false;  // under workers_mutex_
  };

  void start_worker(browser::UniqueSocket socket);
  // Closes the longest idle kept connection; false when none is idle. Needs workers_mutex_.
  bool evict_idle_locked();
  // Closes the oldest connection that has not shown the token and waits for (the rest of) its
  // first head: part of it came already, or nothing for a second. One not read yet is never
  // taken: it may be a page's, whose whole head is there to be read. False when there is none.
  // Needs workers_mutex_.
  bool evict_unproven_locked();
  void reap_workers(bool all);
  void stop_serving();
  void serve(Worker& worker);
  // Checks and answers one request. Its return: the bytes that followed it (the start of the
  // next request) when the connection is kept, nothing when it is over.
  std::optional<std::string> handle(Worker& worker, const browser::HttpRequest& request,
                                    std::string body_start, bool keep_alive);

  const LoopbackHostOptions options_;
  std::unique_ptr<Clock> own_clock_;
  std::unique_ptr<browser::GuiFiles> gui_;
  std::shared_ptr<browser::PageHub> hub_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<browser::UniqueSocket> listener_;
  std::unique_ptr<browser::WakeSignal> wake_;
  std::atomic<bool> quit_requested_{false};
  mutable std::mutex workers_mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace quorix
