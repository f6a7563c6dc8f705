/*
 * Connects windows to the event streams that browsers open for their pages. Scripts and dialog
 * requests travel from a window through the hub to each stream of its page, while dialog answers
 * come back through the broker, on which run_dialog waits. `mutex_` guards the page table and the
 * stopped flag; window handlers and the wait for an answer run outside it, because they may need
 * the hub again. Queued `loaded` and `closed` events share a single thread, which keeps them in
 * order.
 */
#include "platform/browser/page_hub.h"

#include <algorithm>
#include <stdexcept>

#include "platform/browser/http_request.h"
#include "support/json.h"
#include "support/page_script.h"
#include "support/path_text.h"

namespace quorix::browser {

namespace {

// The test before the call lets a page that does not define the function ignore the script.
constexpr std::string_view WINDOW_CLOSED_SCRIPT =
    "window.__quorixWindowClosed && __quorixWindowClosed()";

std::string_view kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Folder:
      return "folder";
    case DialogKind::Open:
      return "open";
    case DialogKind::Save:
      return "save";
  }
  return "folder";
}

}  // namespace

// The hub owns its windows through shared pointers, so the link back is weak: a strong one would
// form a cycle and keep both alive.
LoopbackWindow::LoopbackWindow(std::weak_ptr<PageHub> hub, WindowOptions options,
                               WindowEvents events)
    : hub_(std::move(hub)), options_(std::move(options)), events_(std::move(events)) {}

void LoopbackWindow::fire_loaded() noexcept {
  if (destroyed_ || !events_.loaded) return;
  try {
    events_.loaded(*this);
  } catch (...) {
    // The controller's handler failed; the page stays served.
  }
}

void LoopbackWindow::fire_closed() noexcept {
  // The exchange lets a single caller through, even when two threads arrive together.
  if (closed_fired_.exchange(true) || !events_.closed) return;
  try {
    events_.closed(*this);
  } catch (...) {
    // Nothing left to undo for a window that is gone.
  }
}

// A script for a hub that is gone is dropped quietly, whereas a dialog throws because its caller
// needs a result.
void LoopbackWindow::evaluate_js_impl(std::string_view script) {
  if (const auto hub = hub_.lock()) hub->push(*this, script);
}

std::optional<std::vector<std::string>> LoopbackWindow::create_file_dialog_impl(
    const DialogRequest& request) {
  const auto hub = hub_.lock();
  if (!hub) throw std::runtime_error("le panneau n'est plus servi");
  return hub->run_dialog(*this, request);
}

std::string LoopbackWindow::describe_dialog_file_impl(DialogKind kind,
                                                      const std::string& path) const {
  // Keeps the last path component only: "/tmp/a/plan.txt" is shown as "plan.txt". Folder dialogs
  // return the path unchanged.
  const std::string name = path_to_utf8(path_from_utf8(path).filename());
  switch (kind) {
    case DialogKind::Save:
      return "le téléchargement « " + name + " » de ton navigateur";
    case DialogKind::Open:
      return "« " + name + " » (envoyé par ton navigateur)";
    case DialogKind::Folder:
      break;
  }
  return path;
}

void LoopbackWindow::destroy_impl() {
  const auto hub = hub_.lock();
  if (!hub || !hub->destroy_window(*this)) {
    throw std::runtime_error("la fenêtre est déjà fermée");
  }
}

// Reports the options given at creation, with 0 for an unset position; resize and move calls do
// not change it.
std::optional<WindowGeometry> LoopbackWindow::geometry_impl() {
  if (destroyed_) return std::nullopt;
  return WindowGeometry{options_.x.value_or(0), options_.y.value_or(0), options_.width,
                        options_.height};
}

void LoopbackWindow::start_native_drag_impl() {
  throw std::runtime_error("une page de navigateur ne peut pas être déplacée comme une fenêtre");
}

void LoopbackWindow::require_open() const {
  if (destroyed_) throw std::runtime_error("la fenêtre est fermée");
}

PageHub::PageHub(std::filesystem::path temp_dir, Clock& clock, double keep_files_s,
                 double dialog_timeout_s)
    : dialog_timeout_s_(dialog_timeout_s), broker_(std::move(temp_dir), clock, keep_files_s) {}

void PageHub::add_window(const std::shared_ptr<LoopbackWindow>& window) {
  std::vector<std::weak_ptr<SseStream>> adopted;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) throw std::runtime_error("Le serveur local est arrêté");
    Page& page = pages_[window->page()];
    if (page.window) {
      throw std::runtime_error("Une fenêtre montre déjà la page « " + window->page() + " »");
    }
    page.window = window;
    // Weak copies, so a queued event does not keep a finished stream alive. Streams registered
    // later get the window from attach_stream instead, and the lock ensures that each takes just
    // one of the two ways.
    for (const auto& stream : page.streams) adopted.push_back(stream);
  }
  for (auto& stream : adopted) {
    events_.post([window, stream] {
      const auto alive = stream.lock();
      if (alive && !alive->ended()) window->fire_loaded();
    });
  }
}

bool PageHub::destroy_window(LoopbackWindow& window) {
  std::shared_ptr<LoopbackWindow> owned;
  std::vector<std::shared_ptr<SseStream>> ending;
  {
    std::lock_guard lock(mutex_);
    const auto it = pages_.find(window.page());
    // Compares addresses, not page names: an old handle must not close a newer window that shows
    // the same page.
    if (it == pages_.end() || it->second.window.get() != &window) return false;
    // Moving the pointer out frees the page for another window, while `owned` keeps this one alive
    // until its `closed` handler has run.
    owned = std::move(it->second.window);
    ending = std::move(it->second.streams);
    it->second.streams.clear();
    window.destroyed_ = true;
    broker_.cancel_page(window.page());
  }
  for (const auto& stream : ending) stream->finish(WINDOW_CLOSED_SCRIPT);
  events_.post([owned] { owned->fire_closed(); });
  return true;
}

std::shared_ptr<LoopbackWindow> PageHub::attach_stream(const std::string& page,
                                                       const std::shared_ptr<SseStream>& stream) {
  std::lock_guard lock(mutex_);
  if (stopped_) {
    stream->stop();
    return nullptr;
  }
  // Creates the entry when the page has no window yet, which is where early streams wait.
  Page& entry = pages_[page];
  entry.streams.push_back(stream);
  return entry.window;
}

void PageHub::detach_stream(const std::string& page, const std::shared_ptr<SseStream>& stream) {
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return;
  auto& streams = it->second.streams;
  const auto found = std::find(streams.begin(), streams.end(), stream);
  if (found == streams.end()) return;  // already taken by a closing window
  streams.erase(found);
  // Streams that have ended but are not yet detached do not count. With two tabs open, closing one
  // leaves the dialogs alone; closing the second cancels them.
  const bool any_left = std::any_of(streams.begin(), streams.end(),
                                    [](const auto& other) { return !other->ended(); });
  if (!any_left) broker_.cancel_page(page);
}

void PageHub::push(const LoopbackWindow& window, std::string_view script) {
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(window.page());
  if (it == pages_.end() || it->second.window.get() != &window) return;
  for (const auto& stream : it->second.streams) stream->push(script);
}

std::optional<std::vector<std::string>> PageHub::run_dialog(const LoopbackWindow& window,
                                                            const DialogRequest& request) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    const auto it = pages_.find(window.page());
    if (stopped_ || it == pages_.end() || it->second.window.get() != &window)
      throw std::runtime_error("la fenêtre du panneau est fermée");
    auto& streams = it->second.streams;
    // Also true for an empty list, so a page without streams is refused instead of waiting for the
    // timeout.
    if (std::none_of(streams.begin(), streams.end(),
                     [](const auto& stream) { return !stream->ended(); })) {
      throw std::runtime_error(
          "aucune page du panneau n'est ouverte dans le navigateur pour afficher la boîte de "
          "dialogue");
    }
    // Opened and pushed under the same lock as the stream check: if the last stream detaches
    // afterwards, its cancel_page finds this dialog already registered.
    id = broker_.open(window.page(), request);
    Json payload = Json::object();
    payload["id"] = id;
    payload["kind"] = kind_name(request.kind);
    payload["filename"] =
        request.kind == DialogKind::Save ? sanitise_file_name(request.save_filename) : "";
    payload["types"] = request.file_types;
    payload["directory"] = request.directory;
    const std::string script = page_call("__quorixDialog", {payload});
    for (const auto& stream : streams) stream->push(script);
  }
  // Waits without the lock, since detach_stream, destroy_window and stop need it to cancel this
  // very dialog.
  return broker_.wait(id, dialog_timeout_s_);
}

void PageHub::stop() {
  std::vector<std::shared_ptr<SseStream>> ending;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so no window, stream or dialog can slip in after the streams are
    // collected.
    stopped_ = true;
    for (auto& [name, page] : pages_) {
      for (auto& stream : page.streams) ending.push_back(stream);
    }
    broker_.cancel_all();
  }
  for (const auto& stream : ending) stream->stop();
  // Joins with the lock released: a queued handler may call back into the hub, and would otherwise
  // block the join for good.
  events_.stop_and_join();
}

}  // namespace quorix::browser
