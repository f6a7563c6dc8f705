#pragma once
// The folder, open and save dialogs of the desktop host.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

typedef struct _GtkWindow GtkWindow;

namespace quorix {

class UiDispatcher;

// Shows the dialog over the window that `parent` gives on the GTK thread (null: no parent) and
// waits for the answer: the chosen path, or nothing when cancelled, when the dialog or its
// window is destroyed, or when the loop ends. From the GTK thread itself the dialog runs in a
// loop of its own.
std::optional<std::vector<std::string>> run_file_dialog(UiDispatcher& ui,
                                                        const std::function<GtkWindow*()>& parent,
                                                        const DialogRequest& request);

}  // namespace quorix
