#pragma once
// What the export and import of the settings write to the journal when they fail; the failure's
// text is also the answer's error.
#include <string>
#include <string_view>

namespace quorix {

// Writing the exported archive failed, for `reason`.
inline std::string config_export_failed_text(std::string_view reason) {
  return "[Erreur] Export de la configuration : " + std::string(reason);
}

// The archive could not be read, an entry was not JSON, or a write failed, for `reason`.
inline std::string config_import_failed_text(std::string_view reason) {
  return "[Erreur] Import de la configuration : " + std::string(reason);
}

}  // namespace quorix
