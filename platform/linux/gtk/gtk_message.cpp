/*
 * Shows a modal error box in a loop of its own, then drains the pending GTK events so that it
 * really disappears.
 */
#include "platform/linux/gtk/gtk_message.h"

#include <gtk/gtk.h>

namespace quorix {

bool show_gtk_error_dialog(const std::string& title, const std::string& text) noexcept {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The text goes through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  if (dialog == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace quorix
