/*
 * Shows a GTK file chooser and hands its answer to the caller, whichever thread asked. On the GTK
 * thread the dialog runs in a nested loop. From another thread it is built through the dispatcher,
 * and the caller waits until a signal handler fills in the shared state. The dialog owns the
 * handlers' context, and the context and the caller share the state, so a late signal still has
 * somewhere to write.
 */
#include "platform/linux/gtk/gtk_file_dialog.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/linux/gtk/ui_dispatcher.h"
#include "platform/native_host/file_type_filter.h"

namespace quorix {
namespace {

struct DialogState {
  bool done = false;
  std::optional<std::vector<std::string>> result;
};

struct DialogContext {
  std::shared_ptr<UiDispatcher> ui;
  std::shared_ptr<DialogState> state;
};

GtkWidget* build_dialog(GtkWindow* parent, const DialogRequest& request) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const char* title = "Choisir un dossier";
  const char* accept = "_Choisir";
  if (request.kind == DialogKind::Open) {
    action = GTK_FILE_CHOOSER_ACTION_OPEN;
    title = "Ouvrir un fichier";
    accept = "_Ouvrir";
  } else if (request.kind == DialogKind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = "Enregistrer sous";
    accept = "_Enregistrer";
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title, parent, action, "_Annuler", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  std::error_code error;
  // The error_code overload keeps a missing or unreadable folder from throwing; the dialog then
  // opens wherever GTK chooses.
  if (!request.directory.empty() && std::filesystem::is_directory(request.directory, error)) {
    gtk_file_chooser_set_current_folder(chooser, request.directory.c_str());
  }
  if (request.kind == DialogKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.save_filename.empty()) {
      gtk_file_chooser_set_current_name(chooser, request.save_filename.c_str());
    }
  }
  if (request.kind != DialogKind::Folder) {
    for (const std::string& type : request.file_types) {
      auto parsed = parse_file_type(type);
      // A type that does not parse is left out rather than failing the whole dialog.
      if (!parsed) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, parsed->name.c_str());
      for (const std::string& pattern : parsed->patterns) {
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  return dialog;
}

std::optional<std::vector<std::string>> chosen(GtkWidget* dialog, int response) {
  // Cancelling and closing the dialog's window both arrive as other responses, so they give no
  // result.
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!name) return std::nullopt;
  // GTK allocates the name for its caller, so it is copied before g_free().
  std::vector<std::string> paths{name};
  g_free(name);
  return paths;
}

// The first answer wins. on_response() stores the choice and then destroys the dialog, whose
// "destroy" signal brings on_destroy() here with an empty result; without the `done` check that
// would replace the chosen path.
void finish(DialogContext& context, std::optional<std::vector<std::string>> result) {
  context.ui->complete([&] {
    if (context.state->done) return;
    context.state->done = true;
    context.state->result = std::move(result);
  });
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* context = static_cast<DialogContext*>(data);
  finish(*context, chosen(GTK_WIDGET(dialog), response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  finish(*static_cast<DialogContext*>(data), std::nullopt);
}

void free_context(gpointer data) {
  delete static_cast<DialogContext*>(data);
}

}  // namespace

std::optional<std::vector<std::string>> run_file_dialog(UiDispatcher& ui,
                                                        const std::function<GtkWindow*()>& parent,
                                                        const DialogRequest& request) {
  // Waiting on the dispatcher here would block the very loop that has to draw the dialog.
  if (ui.on_ui_thread()) {
    GtkWidget* dialog = build_dialog(parent(), request);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    auto result = chosen(dialog, response);
    gtk_widget_destroy(dialog);
    return result;
  }
  auto state = std::make_shared<DialogState>();
  ui.call([&] {
    GtkWidget* dialog = build_dialog(parent(), request);
    auto* context = new DialogContext{ui.shared_from_this(), state};
    // Ties the context's life to the dialog: free_context() runs when the object is finalised,
    // after the destroy handler that still reads it.
    g_object_set_data_full(G_OBJECT(dialog), "quorix-dialog", context, &free_context);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), context);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), context);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  // No answer is an exception, so that the caller can tell it from a cancel, which gives an empty
  // optional.
  if (!ui.wait_until([&] { return state->done; }))
    throw std::runtime_error("la boîte de dialogue n'a pas pu s'afficher (interface arrêtée)");
  return state->result;
}

}  // namespace quorix
