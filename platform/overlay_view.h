#pragma once
// What a native overlay window shows, kept from the overlay's feed. The controller speaks to
// the overlay in the overlay page's own calls ("overlaySetMic(true)", one JSON argument each);
// a window that draws the overlay itself reads the same calls, so it stands in for the page
// with nothing changed on the controller's side. Also the texts it shows, as the page does.
#include <string>
#include <string_view>

namespace quorix {

struct OverlayViewState {
  bool mic = false;
  bool listening = false;
  bool edit_mode = false;  // move mode: opaque, draggable
  std::string phrase;
  std::string ai;
  std::string zone;
  std::string last_command;
  bool operator==(const OverlayViewState&) const = default;
};

// Applies one push of the feed to `state`. False, with `state` unchanged, when the script is
// not one call of the overlay's seven callbacks with one argument of its type (a boolean for
// the flags, a text for the items; null counts as an empty text, as the page takes it).
bool apply_overlay_push(std::string_view script, OverlayViewState& state);

// The texts shown, in the page's words: the two badges, then the four lines' values ("—" for
// an empty value; the phrase between guillemets).
struct OverlayTexts {
  std::string mic;
  std::string listening;
  std::string phrase;
  std::string command;
  std::string ai;
  std::string zone;
};
OverlayTexts overlay_texts(const OverlayViewState& state);

// The lines' labels, in their order on the overlay (shown upper-cased).
inline constexpr const char* OVERLAY_LABEL_PHRASE = "PHRASE";
inline constexpr const char* OVERLAY_LABEL_COMMAND = "COMMANDE";
inline constexpr const char* OVERLAY_LABEL_AI = "IA";
inline constexpr const char* OVERLAY_LABEL_ZONE = "ZONE";
inline constexpr const char* OVERLAY_DRAG_TEXT = "⠿ Glisse-moi pour déplacer";
inline constexpr const char* OVERLAY_BRAND_TEXT = "QUORIX";

}  // namespace quorix
