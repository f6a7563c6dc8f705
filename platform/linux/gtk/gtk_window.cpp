/*
 * Builds and drives one GTK window holding a WebKit view, and carries messages between its page
 * and the host. Public operations may come from other threads: they go through the UI dispatcher,
 * and the widget pointers are tested there, next to their use. GTK and WebKit signals take the
 * opposite way, updating the state on the GTK thread and then queuing the caller's handlers
 * through the host. A page's call goes from the script message to the host's bridge queue, and its
 * answer returns as a script evaluated in the same page. Once the window is destroyed, its widget
 * pointers are null and late work finds nothing to do or throws.
 */
#include "platform/linux/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

#include "platform/linux/gtk/gtk_file_dialog.h"
#include "platform/linux/gtk/ui_dispatcher.h"
#include "platform/native_host/bridge_message.h"
#include "platform/native_host/gui_uri.h"

namespace quorix {
namespace {

// Must stay equal to the detail of the "script-message-received::quorix" signal connected in
// build(): with two different names, the page's messages would reach no handler.
constexpr const char* BRIDGE_NAME = "quorix";
// A page whose web process dies is loaded again, a few times only, so that a page that kills
// its process at once does not loop.
constexpr int MAX_CRASH_RELOADS = 3;
// Without text selection the page's texts cannot be selected, but fields stay editable.
constexpr const char* NO_SELECTION_CSS =
    "*:not(input):not(textarea):not([contenteditable]):not([contenteditable] *) "
    "{ -webkit-user-select: none; user-select: none; }";

[[noreturn]] void throw_gone() {
  throw std::runtime_error("la fenêtre n'existe plus");
}

}  // namespace

// Stores its arguments and creates no widget; build() does that once a shared_ptr owns the object.
// The host is kept as a plain pointer, so it must outlive the window and the work queued for it.
GtkWebViewWindow::GtkWebViewWindow(GtkWindowHost& host, std::shared_ptr<UiDispatcher> ui,
                                   const WindowOptions& options, WindowEvents events)
    : host_(&host), ui_(std::move(ui)), options_(options), events_(std::move(events)) {}

GtkWebViewWindow::~GtkWebViewWindow() = default;

// Two steps, because the signal handlers connected in build() may call shared_from_this(), which
// needs an owning shared_ptr to exist already. It touches GTK directly, without the dispatcher, so
// it must be called on the GTK thread.
std::shared_ptr<GtkWebViewWindow> GtkWebViewWindow::create(
    GtkWindowHost& host, std::shared_ptr<UiDispatcher> ui, WebKitWebContext* context,
    const std::string& uri, const WindowOptions& options, WindowEvents events) {
  std::shared_ptr<GtkWebViewWindow> window(
      new GtkWebViewWindow(host, std::move(ui), options, std::move(events)));
  window->build(context, uri);
  return window;
}

void GtkWebViewWindow::build(WebKitWebContext* context, const std::string& uri) {
  // This reference is the window's own, apart from the one the view takes; handle_destroyed()
  // gives it back.
  content_ = webkit_user_content_manager_new();
  // Connected before the name is registered, so that no message can come unheard.
  g_signal_connect(content_, "script-message-received::quorix", G_CALLBACK(&on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler(content_, BRIDGE_NAME);
  if (!options_.text_select) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(NO_SELECTION_CSS, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    // The content manager holds its own reference to the sheet, so ours can go at once.
    webkit_user_style_sheet_unref(sheet);
  }

  // Both properties can be set at construction only, hence g_object_new() with the content manager
  // prepared beforehand.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  // Zero or negative sizes become 1: options of 0 x 600 give a window of 1 x 600.
  const int width = options_.width > 0 ? options_.width : 1;
  const int height = options_.height > 0 ? options_.height : 1;
  gtk_window_set_default_size(window, width, height);
  if (!options_.resizable) {
    // A window that cannot be resized takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  }
  gtk_window_set_resizable(window, options_.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, options_.frameless ? FALSE : TRUE);
  if (options_.on_top) {
    gtk_window_set_keep_above(window, TRUE);
    // A window kept above the others (the overlay over the game) must not take the focus.
    gtk_window_set_focus_on_map(window, FALSE);
  }
  // One positive minimum is enough to set the hints, and the other is passed as it stands: 300 and
  // 0 constrain the width alone.
  if (options_.min_width > 0 || options_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Both coordinates are needed: with x alone, the window is centred and x is ignored.
  if (options_.x && options_.y) {
    gtk_window_move(window, *options_.x, *options_.y);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // Has to come before the window is realized or shown below, since a widget's visual cannot be
  // changed once it is realized.
  apply_background();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);

  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (options_.hidden) {
    // Creates the underlying GDK window without putting it on the screen, so a hidden window has a
    // surface but is not mapped.
    gtk_widget_realize(window_);
  } else {
    gtk_widget_show(window_);
  }
}

// Transparency wins over a background colour, which is then not looked at. With no colour, or one
// GDK cannot parse, the default background stays.
void GtkWebViewWindow::apply_background() {
  if (options_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // Without a compositor an alpha channel would not be blended, so the window keeps its ordinary
    // visual; the view's clear colour and the empty input region are still set.
    GdkVisual* visual =
        gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (visual) {
      gtk_widget_set_visual(window_, visual);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
    const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(view_, &clear);
    // An empty input region: the pointer's clicks go to the window beneath.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
    return;
  }
  if (!options_.background_color) return;
  GdkRGBA colour{};
  if (!gdk_rgba_parse(&colour, options_.background_color->c_str())) return;
  webkit_web_view_set_background_color(view_, &colour);
  // The colour goes through GDK's own text form, never the option's text, into the style.
  char* colour_text = gdk_rgba_to_string(&colour);
  // For example, the option "#102030" is written here as "rgb(16,32,48)".
  const std::string css = std::string("window { background-color: ") + colour_text + "; }";
  g_free(colour_text);
  css_ = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

// Runs work on the GTK thread, where window_ is also cleared, so the test and the use see the same
// state. Callers capture locals by reference and read results afterwards, which relies on call()
// returning after the closure has run.
void GtkWebViewWindow::with_widgets(const std::function<void()>& work) {
  ui_->call([&] {
    if (!window_) throw_gone();
    work();
  });
}

// The queued closure owns a reference, so the object outlives its pending events even when the
// widgets are already gone; this is how the closed event can still be delivered.
void GtkWebViewWindow::post_event(std::function<void(GtkWebViewWindow&)> event) {
  auto self = shared_from_this();
  host_->post_window_event([self, event = std::move(event)] { event(*self); });
}

// Runs on the GTK thread and drops the script silently when no page is loaded. A given generation
// ties the script to one page: a reply made for generation 2 is dropped if a new load has raised
// the counter to 3. Without one, whichever page is loaded receives it.
void GtkWebViewWindow::evaluate_now(const std::string& script,
                                    std::optional<unsigned> page_generation) {
  if (!view_ || !loaded_) return;
  if (page_generation && *page_generation != page_generation_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebViewWindow::evaluate_js_impl(std::string_view script) {
  auto self = shared_from_this();
  // The text is copied because the caller's view may no longer be valid when the posted closure
  // runs.
  ui_->post([self, text = std::string(script)] { self->evaluate_now(text, std::nullopt); });
}

std::optional<std::vector<std::string>> GtkWebViewWindow::create_file_dialog_impl(
    const DialogRequest& request) {
  auto self = shared_from_this();
  // The parent is looked up when the dialog code asks for it, not now, so a window destroyed in
  // between gives null instead of a dangling pointer.
  return run_file_dialog(
      *ui_, [self]() -> GtkWindow* { return self->window_ ? GTK_WINDOW(self->window_) : nullptr; },
      request);
}

void GtkWebViewWindow::show_impl() {
  with_widgets([&] {
    gtk_widget_show(window_);
    // Presenting asks for the focus, which a window kept on top must not take.
    if (!options_.on_top) gtk_window_present(GTK_WINDOW(window_));
  });
}

void GtkWebViewWindow::hide_impl() {
  with_widgets([&] { gtk_widget_hide(window_); });
}

void GtkWebViewWindow::restore_impl() {
  with_widgets([&] {
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_unmaximize(GTK_WINDOW(window_));
  });
}

void GtkWebViewWindow::resize_impl(int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("taille de fenêtre invalide");
  with_widgets([&] {
    // A window that cannot be resized follows its content's size request, so gtk_window_resize()
    // alone would not change it.
    if (!options_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  });
}

void GtkWebViewWindow::move_impl(int x, int y) {
  with_widgets([&] { gtk_window_move(GTK_WINDOW(window_), x, y); });
}

void GtkWebViewWindow::destroy_impl() {
  // Does not use with_widgets(), which throws when the window is gone: destroying a second time
  // simply does nothing.
  ui_->call([&] { destroy_now(); });
}

void GtkWebViewWindow::destroy_now() {
  // GTK emits "destroy" during this call, so handle_destroyed() has cleared the pointers by the
  // time it returns.
  if (window_) gtk_widget_destroy(window_);
}

std::optional<WindowGeometry> GtkWebViewWindow::geometry_impl() {
  WindowGeometry geometry;
  with_widgets([&] {
    gtk_window_get_position(GTK_WINDOW(window_), &geometry.x, &geometry.y);
    gtk_window_get_size(GTK_WINDOW(window_), &geometry.width, &geometry.height);
  });
  return geometry;
}

void GtkWebViewWindow::start_native_drag_impl() {
  with_widgets([&] {
    GdkWindow* surface = gtk_widget_get_window(window_);
    // A surface is not enough: a window created hidden is realized but not mapped, and cannot be
    // dragged.
    if (!surface || !gtk_widget_get_mapped(window_)) {
      throw std::runtime_error("la fenêtre n'est pas affichée");
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) throw std::runtime_error("aucun pointeur n'est disponible pour le glisser");
    // Started without the button held, the move would follow the pointer until some later
    // click: refuse instead.
    GdkModifierType state{};
    gdk_device_get_state(pointer, surface, nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK)) {
      throw std::runtime_error("le bouton gauche de la souris n'est pas enfoncé");
    }
    int x = 0;
    int y = 0;
    // A null window asks for root coordinates, which the move below expects; its button 1 is the
    // one tested above.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  });
}

// The request goes from the GTK thread to the event thread and back, so a slow handler does not
// block the interface. The pending flag is read and written on the GTK thread alone. Without a
// closing handler, the window is allowed to close.
int GtkWebViewWindow::on_delete(GtkWidget*, void*, void* data) {
  auto* self = static_cast<GtkWebViewWindow*>(data);
  // The window stays; the closing handler decides on the event thread, and the window is
  // destroyed afterwards when it allows it. Further requests meanwhile are the same request.
  if (!self->closing_pending_) {
    self->closing_pending_ = true;
    self->post_event([](GtkWebViewWindow& window) {
      bool allow = true;
      if (window.events_.closing) {
        try {
          allow = window.events_.closing(window);
        } catch (...) {
          allow = true;  // a failing handler must not trap the window on the screen
        }
      }
      auto self_ref = window.shared_from_this();
      window.ui_->post([self_ref, allow] {
        // Cleared even after a refusal, so that the next click on the close button asks again.
        self_ref->closing_pending_ = false;
        if (allow) self_ref->destroy_now();
      });
    });
  }
  // TRUE stops GTK's default handling, which would destroy the window at once.
  return TRUE;
}

void GtkWebViewWindow::on_destroy(GtkWidget*, void* data) {
  static_cast<GtkWebViewWindow*>(data)->handle_destroyed();
}

// Single place where the widgets' state is taken down, whether the destruction came from the
// program or from GTK. A null window_ marks it as done, so a second call returns at once.
void GtkWebViewWindow::handle_destroyed() {
  if (!window_) return;
  // Keeps the object alive to the end of this function, even if the host lets go of its reference
  // in window_destroyed().
  auto self = shared_from_this();
  // The handlers carry a plain pointer to this object, so they are disconnected while the widget
  // pointers are still known; a later signal would otherwise reach a window already taken down.
  g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, BRIDGE_NAME);
    g_object_unref(content_);
    content_ = nullptr;
  }
  if (css_) {
    g_object_unref(css_);
    css_ = nullptr;
  }
  window_ = nullptr;
  view_ = nullptr;
  loaded_ = false;
  // Queued before the host is told, so the closed event is already waiting when window_destroyed()
  // runs.
  post_event([](GtkWebViewWindow& window) {
    if (window.events_.closed) window.events_.closed(window);
  });
  host_->window_destroyed(self);
}

int GtkWebViewWindow::on_configure(GtkWidget*, void*, void* data) {
  static_cast<GtkWebViewWindow*>(data)->handle_configure();
  return FALSE;
}

// GTK sends this event for moves and resizes alike, so the new values are compared with the last
// ones. After a first event at 100,50 with 800 x 600, one at 120,50 with the same size posts moved
// but not resized.
void GtkWebViewWindow::handle_configure() {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // The first values seen are where the window was placed, not a change.
  const std::pair<int, int> position{x, y};
  const std::pair<int, int> size{width, height};
  if (last_position_ && *last_position_ != position) {
    post_event([x, y](GtkWebViewWindow& window) {
      if (window.events_.moved) window.events_.moved(window, x, y);
    });
  }
  if (last_size_ && *last_size_ != size) {
    post_event([width, height](GtkWebViewWindow& window) {
      if (window.events_.resized) window.events_.resized(window, width, height);
    });
  }
  last_position_ = position;
  last_size_ = size;
}

int GtkWebViewWindow::on_window_state(GtkWidget*, void* event, void* data) {
  auto* self = static_cast<GtkWebViewWindow*>(data);
  auto* state = static_cast<GdkEventWindowState*>(event);
  // The changed mask limits this to the moment of maximizing: a focus change in a window already
  // maximized posts nothing, nor does leaving that state.
  if ((state->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
      (state->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    self->post_event([](GtkWebViewWindow& window) {
      if (window.events_.maximized) window.events_.maximized(window);
    });
  }
  return FALSE;
}

void GtkWebViewWindow::on_load_changed(WebKitWebView*, int load_event, void* data) {
  auto* self = static_cast<GtkWebViewWindow*>(data);
  if (load_event == WEBKIT_LOAD_STARTED) {
    self->loaded_ = false;
    self->load_failed_ = false;
    // Replies still on their way to the previous page now carry an old number, and evaluate_now()
    // drops them.
    ++self->page_generation_;
  } else if (load_event == WEBKIT_LOAD_FINISHED && !self->load_failed_) {
    self->loaded_ = true;
    self->post_event([](GtkWebViewWindow& window) {
      if (window.events_.loaded) window.events_.loaded(window);
    });
  }
}

int GtkWebViewWindow::on_load_failed(WebKitWebView*, int, const char*, void*, void* data) {
  static_cast<GtkWebViewWindow*>(data)->load_failed_ = true;
  // FALSE leaves the error to WebKit's default handling.
  return FALSE;
}

int GtkWebViewWindow::on_decide_policy(WebKitWebView*, void* decision, int type, void*) {
  auto* policy = static_cast<WebKitPolicyDecision*>(decision);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as those on responses, are left to WebKit.
    return FALSE;
  }
  // The pages of the gui folder only, and in this window only.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(policy));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new window is refused whatever its address, and so is a navigation without one.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_gui_uri(uri)) {
    webkit_policy_decision_use(policy);
  } else {
    webkit_policy_decision_ignore(policy);
  }
  return TRUE;
}

void GtkWebViewWindow::on_web_process_terminated(WebKitWebView* view, int reason, void* data) {
  auto* self = static_cast<GtkWebViewWindow*>(data);
  // Scripts are dropped from here until a load finishes, since no process is there to run them.
  self->loaded_ = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A successful load does not set the count back: three crashes over the window's life are
  // reloaded, and the fourth leaves the page as it is.
  if (self->crash_reloads_ >= MAX_CRASH_RELOADS) return;
  ++self->crash_reloads_;
  webkit_web_view_reload(view);
}

void GtkWebViewWindow::on_script_message(WebKitUserContentManager*, void* result, void* data) {
  auto* self = static_cast<GtkWebViewWindow*>(data);
  if (!self->view_) return;
  // Only a page of the gui folder may call the controller.
  const char* page = webkit_web_view_get_uri(self->view_);
  if (!page || !is_gui_uri(page)) return;
  JSCValue* value =
      webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  if (!value) return;
  // A string is taken as it is, since converting it to JSON would wrap it in quotes; an object
  // such as {a: 1} becomes {"a":1}. Both ways give text for parse_bridge_call().
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (!text) return;
  std::string message(text);
  g_free(text);
  self->handle_script_message(message);
}

// Answers one call from the page without holding the GTK thread: the host runs it from its bridge
// queue, and the reply script is posted back. A call that parsed but carries an error is not run,
// yet still gets an answer with that error.
void GtkWebViewWindow::handle_script_message(const std::string& text) {
  auto call = parse_bridge_call(text);
  if (!call) return;  // nothing to answer: the message is dropped
  auto self = shared_from_this();
  GtkWindowHost* host = host_;
  // Read now, on the GTK thread, while the calling page is current; read after the call, it could
  // belong to the next page.
  const unsigned generation = page_generation_;
  host_->post_bridge_call([self, host, generation, call = std::move(*call)] {
    BridgeAnswer answer;
    if (!call.error.empty()) {
      answer.ok = false;
      answer.error = call.error;
    } else {
      answer = host->answer_bridge_call(call.method, call.args);
    }
    std::string script = bridge_reply_script(call.id, answer);
    self->ui_->post(
        [self, generation, script = std::move(script)] { self->evaluate_now(script, generation); });
  });
}

}  // namespace quorix
