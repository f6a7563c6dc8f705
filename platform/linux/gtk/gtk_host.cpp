/*
 * Runs the GTK main loop, owns the web-view windows and serves the interface's files to them under
 * a private URI scheme. Work from other threads reaches GTK through the dispatcher, while window
 * events and bridge calls leave the GTK thread for two task pools. The loop ends on quit or when
 * the last window goes; finish() then destroys what remains and stops the dispatcher, after which
 * the host cannot run again.
 */
#include "platform/linux/gtk/gtk_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/linux/gtk/ui_dispatcher.h"
#include "platform/native_host/gui_uri.h"

namespace quorix {
namespace {

// Asks the library loaded at run time, which may be newer than the headers compiled against.
std::string webkit_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version());
}

// An empty file gives an empty string, not nullopt, so it is still served.
std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

GtkHost::GtkHost(std::filesystem::path gui_dir) {
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("impossible d'ouvrir l'affichage graphique (GTK)");
  }
  std::error_code error;
  // The canonical path has its symbolic links resolved and is the root passed to
  // resolve_gui_file(). On failure gui_dir_ may be empty, so the message quotes the argument.
  gui_dir_ = std::filesystem::canonical(gui_dir, error);
  if (error || !std::filesystem::is_directory(gui_dir_, error)) {
    throw std::runtime_error("dossier de l'interface introuvable : « " + gui_dir.string() + " »");
  }
  ui_ = UiDispatcher::create();
  context_ = webkit_web_context_new();
  // The pages are local files shown as documents: nothing to keep in a disk cache.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit keeps `this` as the callback's data: the host must outlive the context's requests.
  webkit_web_context_register_uri_scheme(context_, std::string(GUI_URI_SCHEME).c_str(),
                                         &GtkHost::serve_gui_file, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(GUI_URI_SCHEME).c_str());
}

GtkHost::~GtkHost() {
  if (ui_->on_ui_thread()) finish();
  ui_->stop();
  // Calls and events already under way end before what they use goes away; their own calls
  // into the host now fail at once instead of waiting for the loop.
  bridge_calls_.stop_and_join();
  events_.stop_and_join();
  // Windows go before the web context they were created with.
  windows_.clear();
  if (context_) g_object_unref(context_);
}

bool GtkHost::usable(std::string* version_out) {
  if (version_out) *version_out = webkit_version();
  return gtk_init_check(nullptr, nullptr);
}

void GtkHost::dispatch(std::function<void()> work) {
  ui_->post(std::move(work));
}

bool GtkHost::on_ui_thread() const {
  return ui_->on_ui_thread();
}

std::shared_ptr<WebViewWindow> GtkHost::create_window_impl(const WindowOptions& options,
                                                           WindowEvents events) {
  auto uri = gui_page_uri(options.page);
  if (!uri || !resolve_gui_file(gui_dir_, options.page)) {
    throw std::runtime_error("page introuvable dans le dossier de l'interface : « " + options.page +
                             " »");
  }
  std::shared_ptr<GtkWebViewWindow> window;
  try {
    ui_->call([&] {
      // finished_ belongs to the GTK thread, so it is tested inside the call; the catch below
      // turns both this and a stopped dispatcher into one error.
      if (finished_) throw UiStopped();
      window = GtkWebViewWindow::create(*this, ui_, context_, *uri, options, std::move(events));
      windows_.push_back(window);
    });
  } catch (const UiStopped&) {
    throw std::runtime_error("impossible de créer la fenêtre : l'affichage est fermé");
  }
  return window;
}

void GtkHost::run_impl() {
  if (!ui_->on_ui_thread()) {
    throw std::runtime_error("la boucle graphique doit tourner sur le fil qui a créé l'hôte");
  }
  if (finished_) return;
  // A quit asked for before run() skips the loop but still goes through finish().
  if (!quit_requested_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  finish();
}

void GtkHost::quit_impl() {
  // The flag is set before posting: a quit that comes just after run_impl() has read it is still
  // caught, since the posted work then runs inside gtk_main() with running_ true.
  quit_requested_ = true;
  ui_->post([this] {
    if (running_) gtk_main_quit();
  });
}

std::string GtkHost::description_impl() const {
  return "WebKitGTK " + webkit_version();
}

void GtkHost::finish() {
  if (finished_) return;
  destroy_all_windows();
  finished_ = true;
  ui_->stop();
}

void GtkHost::destroy_all_windows() {
  // Iterates over a copy, because window_destroyed() erases from windows_ and would invalidate the
  // loop's iterator if reached from destroy_now(). The copy also keeps the windows alive
  // meanwhile.
  std::vector<std::shared_ptr<GtkWebViewWindow>> windows = windows_;
  for (const auto& window : windows) window->destroy_now();
}

void GtkHost::post_window_event(std::function<void()> event) {
  events_.post(std::move(event));
}

void GtkHost::post_bridge_call(std::function<void()> call) {
  bridge_calls_.post(std::move(call));
}

BridgeAnswer GtkHost::answer_bridge_call(std::string_view method, const Json& args) {
  BridgeAnswer answer;
  answer.ok = false;
  if (!bridge()) {
    answer.error = "aucun contrôleur ne répond aux appels de la page";
    return answer;
  }
  // An exception from the controller becomes an error answer for the page instead of escaping into
  // the bridge thread.
  try {
    return bridge()(method, args);
  } catch (const std::exception& e) {
    answer.error = e.what();
  } catch (...) {
    answer.error = "erreur inconnue";
  }
  return answer;
}

void GtkHost::window_destroyed(const std::shared_ptr<GtkWebViewWindow>& window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  // With two windows open, closing the first leaves one and the loop goes on; closing the second
  // ends it. During finish() after a run, running_ is already false, so no loop is asked to quit
  // twice.
  if (windows_.empty() && running_) gtk_main_quit();
}

void GtkHost::serve_gui_file(WebKitURISchemeRequest* request, void* data) {
  auto* host = static_cast<GtkHost*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> bytes;
  std::optional<std::filesystem::path> file;
  if (uri && path && is_gui_uri(uri)) file = resolve_gui_file(host->gui_dir_, path);
  if (file) bytes = read_whole_file(*file);
  // A foreign URI, an unresolved path and a failed read share one "not found" answer.
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                        "fichier introuvable dans le dossier de l'interface");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new() copies the data, and the stream holds its own reference, so the local string may
  // go when this returns.
  GBytes* content = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(content);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   gui_mime_type(*file).c_str());
  g_object_unref(stream);
  g_bytes_unref(content);
}

}  // namespace quorix
