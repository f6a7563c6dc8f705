// The commands as big profiles need them: moves across the list, appended imports, CSV export
// and import.
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "app/api.h"
#include "app/api_texts.h"
#include "app/panel_texts.h"
#include "settings/command_csv.h"
#include "support/json_file.h"
#include "support/local_time.h"
#include "support/text.h"
#include "voice/command_list.h"

namespace quorix {
namespace fs = std::filesystem;
namespace {

// A text explains a failure to the page. A dialog the player closes without choosing is answered
// with a null error instead, so it need not be shown as one.
Json refusal(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

// A profile name as a piece of a file name: letters, digits, "-" and "_" kept, the rest "_".
std::string file_name_piece(const std::string& name) {
  std::string out;
  for (char32_t c : utf8_to_u32(name)) {
    // Characters from 0xC0 up are kept for the accented letters of French names: "Été 2" becomes
    // "Été_2", its space turning into "_".
    const bool keep = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') ||
                      (c >= U'A' && c <= U'Z') || c == U'-' || c == U'_' || c >= 0xC0;
    out += keep ? u32_to_utf8(std::u32string(1, c)) : std::string("_");
  }
  return out.substr(0, 60);
}

// Each message keeps its line number so the player can find the row in the file.
Json notes_json(const std::vector<settings::CsvRowNote>& notes) {
  Json out = Json::array();
  for (const auto& n : notes) out.push_back({{"line", n.line}, {"message", n.message}});
  return out;
}

}  // namespace

// Asks for the destination first and reads the commands only once the dialog has closed, so the
// file holds the list as it stands then. A success and a failed write both go to the journal as
// well as to the page.
Json Api::export_commands_csv() {
  WebViewWindow* window = panel_.window();
  if (!window) return refusal(PANEL_WINDOW_MISSING_TEXT);
  const std::string profile = _profiles.active_name();
  const std::tm now = local_time(clock_.now_s());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &now);
  DialogRequest request;
  request.kind = DialogKind::Save;
  // With "Raid 2" as the active profile the name starts with "quorix_commandes_Raid_2_"; with no
  // profile, the stamp comes right after "quorix_commandes_".
  request.save_filename = "quorix_commandes" +
                          (profile.empty() ? std::string() : "_" + file_name_piece(profile)) + "_" +
                          stamp + ".csv";
  request.file_types = {CSV_FILE_TYPE};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) return refusal(dialog_failed_text(outcome.error));
  const std::optional<std::string> chosen = PanelChannel::first_choice(outcome);
  if (!chosen) return Json{{"ok", false}, {"error", nullptr}};
  std::string path = *chosen;
  // Compared in lower case, so "LISTE.CSV" is kept as it is and "liste" becomes "liste.csv". The
  // size test comes first because size() - 4 would wrap around on a shorter path.
  if (path.size() < 4 || to_lower(std::string_view(path).substr(path.size() - 4)) != ".csv")
    path += ".csv";
  const Json items = commands();
  std::size_t count = 0;
  for (const Json& item : items)
    if (!voice::is_title_item(item)) ++count;
  // A failed write ends as a refusal here, so the success line below is logged only for a file
  // that was written.
  try {
    write_file_atomic(fs::u8path(path), settings::commands_to_csv(items), ".tmp", file_sync_);
  } catch (const std::exception& e) {
    // Kept in the journal with what was being done; the page shows the answer's reason.
    _log(csv_export_failed_text(e.what()), "error");
    return refusal(e.what());
  }
  const std::string shown = window->describe_dialog_file(DialogKind::Save, path);
  _log(csv_exported_text(shown, count), "success");
  return Json{{"ok", true}, {"path", path}, {"shownPath", shown}, {"count", count}};
}

Json Api::import_commands_csv() {
  WebViewWindow* window = panel_.window();
  if (!window) return refusal(PANEL_WINDOW_MISSING_TEXT);
  DialogRequest request;
  request.kind = DialogKind::Open;
  request.file_types = {CSV_OPEN_TYPES};
  const DialogOutcome outcome = window->file_dialog(request);
  if (outcome.failed()) return refusal(dialog_failed_text(outcome.error));
  const std::optional<std::string> chosen = PanelChannel::first_choice(outcome);
  const Json cancelled{{"ok", false}, {"error", nullptr}};
  if (!chosen) return cancelled;
  const fs::path path = fs::u8path(*chosen);
  std::error_code ec;
  // The error_code form does not throw: a path that cannot be examined counts as no regular file
  // and is answered like a cancelled dialog.
  if (!fs::is_regular_file(path, ec)) return cancelled;
  std::string text;
  try {
    text = read_file_bytes(path, MAX_DATA_FILE_BYTES);
  } catch (const std::exception& e) {
    return refusal(csv_unreadable_text(e.what()));
  }
  const settings::CsvImport parsed = settings::commands_from_csv(text);
  // An error for the file as a whole stops the import. Problems with single rows do not: they
  // travel as skipped and warnings beside the usable items.
  if (!parsed.error.empty()) return refusal(parsed.error);
  std::size_t sections = 0;
  for (const Json& item : parsed.items)
    if (voice::is_title_item(item)) ++sections;
  // Nothing is added here: the page shows what the file holds and appends it when the player
  // agrees (append_items).
  return Json{{"ok", true},
              {"file", window->describe_dialog_file(DialogKind::Open, *chosen)},
              {"items", parsed.items},
              {"commands", parsed.items.size() - sections},
              {"sections", sections},
              {"skipped", notes_json(parsed.skipped)},
              {"warnings", notes_json(parsed.warnings)}};
}

}  // namespace quorix
