#pragma once
// What the panel's file dialogs tell the player when they cannot be had: no window yet, or a
// dialog the system cannot show. The configuration's dialogs say the same, so the words are
// the settings' own.
#include "settings/settings_texts.h"

namespace quorix {

// A dialog asked for before the controller has its window.
inline constexpr const char* PANEL_WINDOW_MISSING_TEXT = settings::WINDOW_NOT_READY_TEXT;

// The system's file dialog could not be shown, for `reason`.
using settings::dialog_failed_text;

}  // namespace quorix
